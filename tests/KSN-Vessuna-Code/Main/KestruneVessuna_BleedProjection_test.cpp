// The Bleed UV Seams Brush and the Projection Brush in the running program,
// picked from the mode bar and driven by pointer events at window pixels on
// an Xvfb screen. The default ball's six UV charts leave a seam of texels
// between them that no polygon covers fully; after a red Paint Brush stroke
// across the ball, the bleed brush's stroke carries the red into the seam
// texels under it and touches nothing inside the charts. Its button "Bleed
// Highlighted Maps" does the same for the whole map highlighted in the Maps
// tab. Both are one undo step, redo to the byte and survive a save and
// reopen, in the map itself and in a map layer. The number fields of both
// brushes take what is typed, within their limits, and the bleed brush's
// options decide what its stroke bleeds. The Projection Brush's snapshot
// comes back as its brush with its camera, and paints the picture onto the
// ball.
#include "KestruneVessuna_Run.h"

#include <algorithm>
#include <sstream>

namespace {

// One "seamsum" answer: the painted image's colour bytes inside the UV
// charts and outside them, how many texels lie outside, and its mask.
struct TSeams {
    std::string Covered, Uncovered, Outside, Mask;
    bool operator==(const TSeams& o) const
    {
        return Covered == o.Covered && Uncovered == o.Uncovered && Outside == o.Outside && Mask == o.Mask;
    }
};

std::ostream& operator<<(std::ostream& out, const TSeams& s)
{
    return out << "{" << s.Covered << " " << s.Uncovered << " " << s.Outside << " " << s.Mask << "}";
}

std::vector<TSeams> Seams(const std::string& output)
{
    std::vector<TSeams> seams;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_SEAMSUM ")) {
        TSeams s;
        std::istringstream(line) >> s.Covered >> s.Uncovered >> s.Outside >> s.Mask;
        seams.push_back(s);
    }
    return seams;
}

class KestruneVessunaBleedProjection : public KestruneVessunaPaintRun {
protected:
    // A drag from (x0, y0) to (x1, y1) in 10-pixel steps, held a moment before the release.
    static std::string Drag(int x0, int y0, int x1, int y1) { return DragSteps(x0, y0, x1, y1, 800); }
    // A red Paint Brush stroke right across the ball, over the seams
    // between its front chart and its left and right ones.
    std::string RedStrokeAcross() const
    {
        return "toolbutton:Paint Brush;wait:200;colour:255,0,0;p:" + swatch + ";r:" + swatch + ";wait:200;" +
               Across() + "h:" + At(cx, viewport.y + 5) + ";wait:300;";
    }
    std::string Across() const { return Drag(cx - 190, cy, cx + 190, cy); }
    static std::string Bleed() { return "toolbutton:Bleed UV Seams Brush;wait:300;tool;"; }
    static std::string EditMenu(const std::string& item)
    {
        return "click:[u]E[/u]dit;wait:200;click:" + item + ";wait:800;seamsum;mapsum;mesh;";
    }
};

} // namespace

// The bleed brush's stroke over the painted ball writes only texels outside
// the UV charts; Edit > Undo gives back the painted map, Edit > Redo the bled
// one, to the byte, and the bled map survives a save and reopen.
TEST_F(KestruneVessunaBleedProjection, AStrokeBleedsOnlyTheSeamTexelsUndoesAndSurvivesSaveAndReopen)
{
    const fs::path saved = root / "Bled Ball.Kestrune";
    std::string script = "seamsum;" + RedStrokeAcross() + "seamsum;mapsum;mesh;" + Bleed() + Across();
    script += "h:" + At(cx, viewport.y + 5) + ";wait:300;seamsum;mapsum;mesh;";
    script += EditMenu("[u]U[/u]ndo") + EditMenu("[u]R[/u]edo");
    script += "f:" + saved.string() + ";c:378;wait:800;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    EXPECT_NE(run.output.find("KSN_TEST_TOOL Bleed UV Seams Brush"), std::string::npos) << run.output;
    const std::vector<TSeams> seams = Seams(run.output);
    ASSERT_EQ(seams.size(), 5u) << run.output;
    const TSeams &blank = seams[0], &painted = seams[1], &bled = seams[2];
    ASSERT_NE(painted.Covered, blank.Covered) << "the red stroke painted the charts\n" << run.output;
    EXPECT_EQ(bled.Covered, painted.Covered) << "the bleed never writes inside a chart";
    EXPECT_NE(bled.Uncovered, painted.Uncovered) << "the red ran into the seams\n" << run.output;
    EXPECT_EQ(seams[3], painted) << "Undo";
    EXPECT_EQ(seams[4], bled) << "Redo";
    EXPECT_EQ(UndoRedo(run.output), (std::vector<std::string>{"1 0", "2 0", "1 1", "2 0"})) << run.output;

    const std::vector<std::string> sums = LinesAfter(run.output, "KSN_TEST_MAP ");
    ASSERT_EQ(sums.size(), 4u) << run.output;
    ASSERT_TRUE(fs::exists(saved)) << run.output;
    const TRun reopened =
        Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='wait:500;mapsum;seamsum;quit'", "'" + saved.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    EXPECT_EQ(LinesAfter(reopened.output, "KSN_TEST_MAP "), std::vector<std::string>{sums[3]});
    EXPECT_EQ(Seams(reopened.output), std::vector<TSeams>{bled}) << "the bled map survives a save and reopen";
}

// "Bleed Highlighted Maps" with no map highlighted only warns; with the
// ball's map highlighted by a click on its thumbnail in the Maps tab, Esc
// held stops it at its first progress step (an undo step of its own, the
// map's top rows far from the paint), and the next click bleeds the whole
// map's seams (outside the charts only) as one undo step, which Undo and
// Redo take back and forth, and the bled map is saved.
TEST_F(KestruneVessunaBleedProjection, TheButtonBleedsTheHighlightedMapStopsAtEscAndUndoes)
{
    const std::string mapsTab = "p:950,42;r:950,42;wait:300;";
    const TRun layout = Script(mapsTab + "maps;quit");
    const std::vector<std::string> thumbs = LinesAfter(layout.output, "KSN_TEST_MAPNODE ");
    ASSERT_EQ(thumbs.size(), 1u) << layout.output;
    int x = 0, y = 0, w = 0, h = 0, shown = 0, highlighted = 0;
    std::istringstream(thumbs[0]) >> x >> y >> w >> h >> shown >> highlighted;
    ASSERT_EQ(shown, 1) << layout.output;
    ASSERT_EQ(highlighted, 0) << "no map is highlighted at the start";
    const std::string thumb = At(x + w / 2, y + h / 2);

    const fs::path saved = root / "Bled Map.Kestrune";
    std::string script = RedStrokeAcross() + Bleed() + "seamsum;mesh;click:Bleed Highlighted Maps;wait:500;seamsum;mesh;report;";
    // The Maps tab takes the side column; the tool's button brings its panel back.
    script += mapsTab + "p:" + thumb + ";r:" + thumb + ";wait:300;maps;" + Bleed();
    script += "hold:e;click:Bleed Highlighted Maps;wait:500;hold:;seamsum;mesh;report;";
    script += "click:Bleed Highlighted Maps;wait:800;seamsum;mapsum;mesh;report;";
    script += EditMenu("[u]U[/u]ndo") + EditMenu("[u]R[/u]edo");
    script += "f:" + saved.string() + ";c:378;wait:800;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 3u) << run.output;
    EXPECT_TRUE(HasMessage(reports[0], "Please highlight at least one map in the map manager.")) << run.output;
    EXPECT_TRUE(HasMessage(reports[1], "Operation aborted by the user")) << run.output;
    EXPECT_FALSE(HasMessage(reports[1], "Bled the texture seams"));
    EXPECT_TRUE(HasMessage(reports[2], "Bled the texture seams for 1 maps")) << run.output;
    EXPECT_NE(run.output.find(" 1 1 Ball_Color.png"), std::string::npos) << "the click highlighted the map\n" << run.output;

    const std::vector<TSeams> seams = Seams(run.output);
    ASSERT_EQ(seams.size(), 6u) << run.output;
    const TSeams &painted = seams[0], &bled = seams[3];
    EXPECT_EQ(seams[1], painted) << "without a highlighted map nothing changes";
    EXPECT_EQ(seams[2], painted) << "stopped before it reached the paint";
    EXPECT_EQ(bled.Covered, painted.Covered) << "the bleed never writes inside a chart";
    EXPECT_NE(bled.Uncovered, painted.Uncovered) << "the seams took the charts' colours\n" << run.output;
    EXPECT_EQ(seams[4], painted) << "Undo";
    EXPECT_EQ(seams[5], bled) << "Redo";
    EXPECT_EQ(UndoRedo(run.output), (std::vector<std::string>{"1 0", "1 0", "2 0", "3 0", "2 1", "3 0"})) << run.output;

    ASSERT_TRUE(fs::exists(saved)) << run.output;
    const TRun reopened =
        Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='wait:500;seamsum;quit'", "'" + saved.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    EXPECT_EQ(Seams(reopened.output), std::vector<TSeams>{bled}) << "the bled map survives a save and reopen";
}

// In map layers made with the layer window: the first layer takes the
// ball's white map with an opaque mask; the second, "Top", starts
// transparent, and the strokes paint its image. The bleed stroke carries the
// mask of the red stroke into the seams under it (their colour is already
// the red the Paint Brush put there at no opacity), never inside a chart;
// Undo and Redo give back image, mask and composite to the byte, and "Top"
// picked in the layer window after a save and reopen holds the bled image.
TEST_F(KestruneVessunaBleedProjection, AStrokeInAMapLayerBleedsTheMaskAndUndoes)
{
    const std::string open = "click:Image Maps@222,7;wait:300;";
    const TRun first = Script(open + "node:Right Click to create a layer;quit");
    std::map<std::string, TNodeRect> at = Nodes(first.output);
    ASSERT_TRUE(at.count("Right Click to create a layer")) << first.output;
    const std::string invite = at["Right Click to create a layer"].Centre();
    const std::string firstLayer =
        open + "P:" + invite + ";R:" + invite + ";wait:300;click:Create New Layer...;wait:300;click:Ok;wait:500;";
    const TRun second = Script(firstLayer + "node:New Layer;quit");
    at = Nodes(second.output);
    ASSERT_TRUE(at.count("New Layer")) << second.output;
    const std::string row = at["New Layer"].Centre();

    const fs::path saved = root / "Layer Bled.Kestrune";
    // The name field comes up holding a free name ("New Layer (1)"); "Top" replaces it.
    std::string script = firstLayer + "P:" + row + ";R:" + row + ";wait:300;click:Create New Layer...;wait:300;";
    script += "k:Top;click:Ok;wait:500;node:Top;" + RedStrokeAcross() + "seamsum;mapsum;mesh;" + Bleed() + Across();
    script += "h:" + At(cx, viewport.y + 5) + ";wait:300;seamsum;mapsum;mesh;";
    script += EditMenu("[u]U[/u]ndo") + EditMenu("[u]R[/u]edo");
    script += "f:" + saved.string() + ";c:378;wait:800;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    ASSERT_TRUE(Nodes(run.output).count("Top")) << "the second layer was made\n" << run.output;
    const std::vector<TSeams> seams = Seams(run.output);
    ASSERT_EQ(seams.size(), 4u) << run.output;
    const TSeams &painted = seams[0], &bled = seams[1];
    ASSERT_NE(painted.Mask, "0") << "the layer's image has a mask\n" << run.output;
    EXPECT_EQ(bled.Covered, painted.Covered) << "the bleed never writes inside a chart";
    EXPECT_NE(bled.Mask, painted.Mask) << "the mask ran into the seams\n" << run.output;
    EXPECT_EQ(seams[2], painted) << "Undo";
    EXPECT_EQ(seams[3], bled) << "Redo";
    const std::vector<std::string> sums = LinesAfter(run.output, "KSN_TEST_MAP ");
    ASSERT_EQ(sums.size(), 4u) << run.output;
    EXPECT_NE(sums[1], sums[0]) << "the composite shows the bleed";
    EXPECT_EQ(sums[2], sums[0]) << "the composite after Undo";
    EXPECT_EQ(sums[3], sums[1]) << "the composite after Redo";
    EXPECT_EQ(UndoRedo(run.output), (std::vector<std::string>{"1 0", "2 0", "1 1", "2 0"})) << run.output;

    ASSERT_TRUE(fs::exists(saved)) << run.output;
    const TRun reopened =
        Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='wait:500;" + open + "click:Top;wait:300;seamsum;mapsum;quit'",
            "'" + saved.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    ExpectEveryClickFound(reopened);
    EXPECT_EQ(Seams(reopened.output), std::vector<TSeams>{bled}) << "the bled layer survives a save and reopen";
    EXPECT_EQ(LinesAfter(reopened.output, "KSN_TEST_MAP "), std::vector<std::string>{sums[3]});
}

// The projection round trip a user makes: a red stroke, "Take Snapshot" at
// "Resolution" 200 (typed into its field) saves the view at twice its size
// with its camera beside it; the stroke undone and the view zoomed with the
// Zoom View tool, "Reload Snapshot" brings the camera back and makes the
// picture the brush, so a Projection Brush stroke across the ball paints the
// red back where the picture has it and nothing where it is white. The
// stroke is one undo step.
TEST_F(KestruneVessunaBleedProjection, ASnapshotReloadedRestoresTheCameraAndPaintsItsPictureBack)
{
    const TScriptRun panel = ReadScriptRun(KestruneVessunaRun::Steps(
        {"toolbutton:Projection Brush", "wait:300", "node:Resolution", "node:Edit Field"}));
    const TNodeRect field = FieldOfRow(panel, "Resolution");
    ASSERT_GT(field.w, 0) << panel.Run.output;
    const std::string typed = field.Centre();

    const fs::path answer = root / "tmp" / "retouch.png", png = root / "tmp" / "retouch.PNG";
    const std::string projection = "toolbutton:Projection Brush;wait:300;";
    std::string script = RedStrokeAcross() + "mapsum;" + projection;
    script += "p:" + typed + ";r:" + typed + ";d:" + typed + ";k:200\\r;wait:200;h:" + At(cx, viewport.y + 5) + ";";
    script += "f:" + answer.string() + ";click:Take Snapshot;wait:2000;views;";
    script += EditMenu("[u]U[/u]ndo") + "px:" + At(cx, cy) + ";";
    script += "usetool:Zoom View;p:" + At(cx + 60, cy - 40) + ";r:" + At(cx + 60, cy - 40) + ";wait:300;views;";
    script += projection + "f:" + png.string() + ";click:Reload Snapshot;wait:1000;views;report;";
    script += Drag(cx, cy - 80, cx, cy + 80) + "h:" + At(cx, viewport.y + 5) + ";wait:300;";
    script += "px:" + At(cx, cy) + ";px:" + At(cx, cy - 60) + ";mapsum;mesh;" + EditMenu("[u]U[/u]ndo") + "quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    EXPECT_NE(run.output.find("Projection Brush - Resolution - 200"), std::string::npos) << run.output;

    // The picture: twice the view's size; the camera beside it.
    ASSERT_TRUE(fs::exists(png)) << run.output;
    const std::string image = ReadAll(png);
    ASSERT_GT(image.size(), 24u);
    auto be32 = [&](size_t at) {
        return (int(static_cast<unsigned char>(image[at])) << 24) | (int(static_cast<unsigned char>(image[at + 1])) << 16) |
               (int(static_cast<unsigned char>(image[at + 2])) << 8) | int(static_cast<unsigned char>(image[at + 3]));
    };
    EXPECT_EQ(be32(16), 2 * viewport.w) << "the PNG's width";
    EXPECT_EQ(be32(20), 2 * viewport.h) << "the PNG's height";
    const std::string info = ReadAll(root / "tmp" / "retouch.PNG.info");
    EXPECT_EQ(info.rfind("viewport\t0\n{\n", 0), 0u) << info;

    const std::vector<std::string> views = LinesAfter(run.output, "KSN_TEST_VIEW 0 ");
    ASSERT_EQ(views.size(), 3u) << run.output;
    EXPECT_NE(views[1], views[0]) << "the Zoom View tool moved the camera";
    EXPECT_EQ(views[2], views[0]) << "the reload brought the snapshot's camera back";
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 1u);
    std::string shown;
    for (const std::string& line : reports[0].Messages) shown += line;
    EXPECT_NE(shown.find("Paint the changes directly onto the object(s) in the"), std::string::npos) << shown;

    const std::vector<TPixel> pixels = ReadPixels(run.output);
    ASSERT_EQ(pixels.size(), 3u) << run.output;
    auto red = [](const TPixel& p) { return p.Rgb[0] - p.Rgb[1] > 100 && p.Rgb[0] - p.Rgb[2] > 100; };
    EXPECT_FALSE(red(pixels[0])) << "the red stroke undone";
    EXPECT_TRUE(red(pixels[1])) << "projected back where the picture is red\n" << run.output;
    EXPECT_FALSE(red(pixels[2])) << "white where the picture is white";
    const std::vector<std::string> sums = LinesAfter(run.output, "KSN_TEST_MAP ");
    ASSERT_EQ(sums.size(), 4u) << run.output;
    EXPECT_NE(sums[2], sums[1]) << "the projection painted the map";
    EXPECT_EQ(sums[3], sums[1]) << "Undo gives the map back to the byte";
}

// "Include Lighting" off: a snapshot gives no warning. Checked with a click:
// the warning about lighting in the picture comes with the next snapshot,
// once, not again while it is the newest message. A save dialog cancelled
// writes nothing.
TEST_F(KestruneVessunaBleedProjection, IncludeLightingWarnsOnceAndACancelledSnapshotWritesNothing)
{
    const fs::path plain = root / "tmp" / "plain.png", lit = root / "tmp" / "lit.png";
    std::string script = "toolbutton:Projection Brush;wait:300;click:Take Snapshot;wait:500;report;";
    script += "f:" + plain.string() + ";click:Take Snapshot;wait:2000;report;widget:Include Lighting;";
    script += "click:Include Lighting;wait:200;widget:Include Lighting;";
    for (int i = 0; i < 2; ++i) script += "f:" + lit.string() + ";click:Take Snapshot;wait:2000;report;";
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    EXPECT_NE(run.output.find("KSN_TEST_WIDGET Include Lighting 1 1 0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("KSN_TEST_WIDGET Include Lighting 1 1 1"), std::string::npos) << run.output;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(root / "tmp"))
        if (entry.path().extension() == ".PNG" || entry.path().extension() == ".info")
            files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"lit.PNG", "lit.PNG.info", "plain.PNG", "plain.PNG.info"}))
        << "the cancelled dialog wrote nothing";

    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 4u) << run.output;
    auto warnings = [](const TReport& r) {
        std::string text;
        for (const std::string& line : r.Messages) text += line + "\n";
        int n = 0;
        for (size_t at = text.find("Lighting is included"); at != std::string::npos;
             at = text.find("Lighting is included", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(warnings(reports[0]), 0) << "cancelled";
    EXPECT_EQ(warnings(reports[1]), 0) << "lighting off";
    EXPECT_EQ(warnings(reports[2]), 1) << run.output;
    EXPECT_EQ(warnings(reports[3]), 1) << "not repeated\n" << run.output;
}

// The number fields of both brushes as a user types into them: what is
// typed is what the message panel shows in force, held to 0..10 ("Inner
// Radius"), 0..20000 ("Outer Radius") and 100..1000 % ("Resolution"), both
// sides of each limit. The whole numbers typed never reached the bleed
// brush: the message showed the old value, and its stroke kept bleeding
// with it.
TEST_F(KestruneVessunaBleedProjection, TheNumberFieldsTakeWhatIsTypedWithinTheirLimits)
{
    const std::string projection = "toolbutton:Projection Brush;wait:300;";
    const TScriptRun bleedPanel =
        ReadScriptRun(KestruneVessunaRun::Steps({Bleed(), "node:Inner Radius", "node:Outer Radius", "node:Edit Field"}));
    const TScriptRun projectionPanel =
        ReadScriptRun(KestruneVessunaRun::Steps({projection, "node:Resolution", "node:Edit Field"}));
    const TNodeRect inner = FieldOfRow(bleedPanel, "Inner Radius"), outer = FieldOfRow(bleedPanel, "Outer Radius");
    const TNodeRect resolution = FieldOfRow(projectionPanel, "Resolution");
    ASSERT_GT(inner.w, 0) << bleedPanel.Run.output;
    ASSERT_GT(outer.w, 0) << bleedPanel.Run.output;
    ASSERT_GT(resolution.w, 0) << projectionPanel.Run.output;
    struct TCase {
        const TNodeRect* Field;
        const char* Typed;
        const char* Shown;
    } const cases[] = {
        {&inner, "1", "Bleed UV Seams Brush - Inner Radius - 1"},
        {&inner, "10", "Bleed UV Seams Brush - Inner Radius - 10"},
        {&inner, "11", "Bleed UV Seams Brush - Inner Radius - 10"},
        {&inner, "-1", "Bleed UV Seams Brush - Inner Radius - 0"},
        {&outer, "5", "Bleed UV Seams Brush - Outer Radius - 5"},
        {&outer, "20000", "Bleed UV Seams Brush - Outer Radius - 20000"},
        {&outer, "20001", "Bleed UV Seams Brush - Outer Radius - 20000"},
        {&outer, "0", "Bleed UV Seams Brush - Outer Radius - 0"},
        {&outer, "-1", "Bleed UV Seams Brush - Outer Radius - 0"},
        {&resolution, "99", "Projection Brush - Resolution - 100"},
        {&resolution, "250", "Projection Brush - Resolution - 250"},
        {&resolution, "1000", "Projection Brush - Resolution - 1000"},
        {&resolution, "1001", "Projection Brush - Resolution - 1000"},
    };
    // The bleed brush's cases come first, then the Projection Brush's.
    std::string script = Bleed();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        if (i > 0 && c.Field == &resolution && cases[i - 1].Field != &resolution) script += projection;
        const std::string at = c.Field->Centre();
        script += "p:" + at + ";r:" + at + ";d:" + at + ";k:" + c.Typed + "\\r;wait:200;h:" + At(cx, viewport.y + 5) +
                  ";wait:100;report;";
    }
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), std::size(cases)) << run.output;
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(cases[i].Typed);
        ASSERT_FALSE(reports[i].Messages.empty());
        EXPECT_NE(reports[i].Messages[0].find(cases[i].Shown), std::string::npos) << reports[i].Messages[0];
    }
}

// What the bleed brush's options do to its stroke over the painted ball:
// "Outer Radius" 1 takes no texel (none lies nearer than 1), "Bleed RGB
// Channels" off leaves a map without a mask alone, and "Inner Radius" 1
// spares the texels right beside a chart; along the straight seams the
// stroke crosses, the others lie two texels out, beyond the brush's reach.
TEST_F(KestruneVessunaBleedProjection, TheOptionsDecideWhatTheStrokeBleeds)
{
    const TScriptRun panel =
        ReadScriptRun(KestruneVessunaRun::Steps({Bleed(), "node:Inner Radius", "node:Outer Radius", "node:Edit Field",
                                                 "node:Bleed RGB Channels"}));
    const TNodeRect inner = FieldOfRow(panel, "Inner Radius"), outer = FieldOfRow(panel, "Outer Radius");
    ASSERT_GT(inner.w, 0) << panel.Run.output;
    ASSERT_GT(outer.w, 0) << panel.Run.output;
    auto type = [&](const TNodeRect& field, const char* value) {
        const std::string at = field.Centre();
        return "p:" + at + ";r:" + at + ";d:" + at + ";k:" + value + "\\r;wait:200;";
    };
    struct TCase {
        const char* Why;
        std::string Options;
        bool Bleeds;
    } const cases[] = {
        {"as it starts", "", true},
        {"outer radius 1", type(outer, "1"), false},
        {"RGB off", "click:Bleed RGB Channels;wait:200;", false},
        {"inner radius 1", type(inner, "1"), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        std::string script = RedStrokeAcross() + "seamsum;" + Bleed() + c.Options + Across();
        script += "h:" + At(cx, viewport.y + 5) + ";wait:300;seamsum;mesh;quit";
        const TRun run = Script(script);
        ASSERT_EQ(run.status, 0) << run.output;
        ExpectEveryClickFound(run);
        const std::vector<TSeams> seams = Seams(run.output);
        ASSERT_EQ(seams.size(), 2u) << run.output;
        EXPECT_EQ(seams[1].Covered, seams[0].Covered);
        EXPECT_EQ(seams[1].Uncovered != seams[0].Uncovered, c.Bleeds) << run.output;
    }
}
