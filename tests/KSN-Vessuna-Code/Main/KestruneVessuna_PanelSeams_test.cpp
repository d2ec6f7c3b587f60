// The panels around the viewport as a new user meets them, driven at window
// pixels: the polygon warning marker over the default ball, the message
// panel at a narrowed window, and the Manager and Maps tab with many items.
#include "KestruneVessuna_Run.h"

#include <wx/image.h>
#include <wx/init.h>

#include <cstdio>

namespace {

class KestruneVessunaPanelSeams : public KestruneVessunaRun {
protected:
    static constexpr int kGroups = 32, kMaps = 24;

    // An OBJ file of kGroups quads, one polygon group each, with kMaps
    // materials each painted from its own PNG file beside it; returns the
    // steps that import it.
    std::string ManyItems()
    {
        wxInitializer toolkit;
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        std::ofstream mtl(root / "many.mtl");
        for (int m = 0; m < kMaps; ++m) {
            wxImage image(16, 16);
            image.SetRGB(wxRect(0, 0, 16, 16), static_cast<unsigned char>(10 * m), 100,
                         static_cast<unsigned char>(200 - 5 * m));
            const std::string file = "map_" + Two(m) + "_a_long_texture_file_name.png";
            image.SaveFile((root / file).string(), wxBITMAP_TYPE_PNG);
            mtl << "newmtl Material_" << Two(m) << "\nKd 1 1 1\nmap_Kd " << file << "\n";
        }
        std::ofstream obj(root / "many.obj");
        obj << "mtllib many.mtl\n";
        for (int g = 0; g < kGroups; ++g) {
            const int x = g % 8, y = g / 8;
            obj << "v " << x << " " << y << " 0\nv " << x + 0.9 << " " << y << " 0\nv " << x + 0.9 << " " << y + 0.9
                << " 0\nv " << x << " " << y + 0.9 << " 0\n";
        }
        obj << "vt 0.1 0.1\nvt 0.9 0.1\nvt 0.9 0.9\nvt 0.1 0.9\n";
        for (int g = 0; g < kGroups; ++g)
            obj << "g " << Group(g) << "\nusemtl Material_" << Two(g % kMaps) << "\nf " << 4 * g + 1 << "/1 "
                << 4 * g + 2 << "/2 " << 4 * g + 3 << "/3 " << 4 * g + 4 << "/4\n";
        return "f:" + (root / "many.obj").string() + ";c:404;click:Ok;wait:800;";
    }
    static std::string Two(int n)
    {
        char text[8];
        std::snprintf(text, sizeof text, "%02d", n);
        return text;
    }
    static std::string Group(int g) { return "Group_number_" + Two(g) + "_with_a_long_name"; }
    static std::string Click(const std::string& at) { return "p:" + at + ";r:" + at + ";"; }
};

// The Manager and Maps tabs' titles in the side column's tab bar.
const std::string ManagerTab = "p:873,42;r:873,42;wait:300;", MapsTab = "p:950,42;r:950,42;wait:300;";

// One thumbnail of the Maps tab as the "maps" step reports it.
struct TThumb {
    int X = 0, Y = 0, W = 0, H = 0, Highlighted = 0;
    std::string Name;
    std::string Centre() const { return At(X + W / 2, Y + H / 2); }
};

std::vector<std::vector<TThumb>> Thumbs(const std::string& output)
{
    std::vector<std::vector<TThumb>> runs;
    std::istringstream lines(output);
    bool open = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("KSN_TEST_MAPS_PANEL", 0) == 0) open = false;
        if (line.rfind("KSN_TEST_MAPNODE ", 0) != 0) continue;
        if (!open) runs.emplace_back();
        open = true;
        TThumb t;
        int visible = 0;
        std::istringstream in(line.substr(17));
        in >> t.X >> t.Y >> t.W >> t.H >> visible >> t.Highlighted >> t.Name;
        runs.back().push_back(t);
    }
    return runs;
}

std::string Highlights(const std::vector<TThumb>& thumbs)
{
    std::string flags;
    for (const TThumb& t : thumbs) flags += t.Highlighted ? '1' : '0';
    return flags;
}

// The default ball's UV charts only touch one another; hovering it in paint
// mode shows no "OVERLAPPING in texture space" marker, and no polygon carries
// the overlap mark the marker and the selection commands read.
TEST_F(KestruneVessunaPanelSeams, DefaultBallIsNotMarkedOverlappingInTextureSpace)
{
    // Front, top, left and lower parts of the ball in the first viewport.
    const char* hovers[] = {"412,361", "412,192", "260,360", "412,530"};
    std::vector<std::string> steps = {"sleep:300", "h:100,100"};
    for (const char* at : hovers) {
        steps.push_back(std::string("h:") + at);
        steps.push_back("sleep:200");
        steps.push_back("hint");
        steps.push_back("overlaps");
    }
    TRun run = Steps(steps);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    const std::vector<std::string> overlaps = LinesAfter(run.output, "KSN_TEST_OVERLAPS ");
    ASSERT_EQ(overlaps.size(), std::size(hovers));
    for (const std::string& line : overlaps) EXPECT_EQ(line, "0 0") << "marked polygons, marker shown";
    for (const std::string& line : LinesAfter(run.output, "KSN_TEST_POLYGON_WARNING ")) EXPECT_EQ(line, "");
    // Each hover was over the ball: the hint panel named a polygon.
    int polygons = 0;
    for (const std::string& line : LinesAfter(run.output, "KSN_TEST_HINT_LINE "))
        polygons += line.find("Polygon:") != std::string::npos ? 1 : 0;
    EXPECT_EQ(polygons, int(std::size(hovers)));
}

// A message printed before the window was made narrower is wrapped again to
// the narrower panel instead of running past its edge, and again when the
// window is widened; every word stays, in order, and keeps its colour line
// by line (the report lists the lines top down). The test's name is short:
// its folder's path is one word of the message, and a word wider than the
// panel stands alone on a line that overruns it.
TEST_F(KestruneVessunaPanelSeams, MessagesRewrap)
{
    // Not a project file: its long warning is the newest message.
    const fs::path file = root / "not a project.kvp";
    std::ofstream(file) << "hello\n";
    const TRun run = Run("1280x1024x24",
                         "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='sleep:300;report;size:800,544;sleep:300;report;"
                         "size:1100,900;sleep:300;report;quit'",
                         "'" + file.string() + "'");
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 3u);
    const std::vector<std::string> overrun = LinesAfter(run.output, "KSN_TEST_MESSAGE_OVERRUN ");
    ASSERT_EQ(overrun.size(), 3u);
    std::vector<int> widths;
    for (const std::string& line : overrun) {
        int lines = -1, width = -1;
        std::istringstream(line) >> lines >> width;
        EXPECT_EQ(lines, 0) << "message lines wider than the panel";
        widths.push_back(width);
    }
    EXPECT_LT(widths[1], widths[0]);
    EXPECT_GT(widths[2], widths[1]);
    std::vector<std::string> joined;
    for (const TReport& r : reports) {
        std::string text;
        for (const std::string& line : r.Messages) text += line;
        joined.push_back(text);
    }
    EXPECT_NE(joined[0].find("not a project.kvp"), std::string::npos);
    EXPECT_EQ(joined[1], joined[0]);
    EXPECT_EQ(joined[2], joined[0]);
    EXPECT_GT(reports[1].Messages.size(), reports[0].Messages.size()) << "the narrow panel needs more lines";
    EXPECT_LT(reports[2].Messages.size(), reports[1].Messages.size()) << "the widened panel needs fewer";
}

// The Maps tab with one map per material of an imported model: the wheel
// brings the last thumbnails into view, a click highlights one map, a Shift
// click the range from it, an Alt click toggles one, also after scrolling.
TEST_F(KestruneVessunaPanelSeams, TheMapsTabWithManyMapsScrollsAndHighlightsRanges)
{
    const std::string import = ManyItems();
    std::string wheel = "h:900,300;";
    for (int i = 0; i < 8; ++i) wheel += "w:900,300,-1;";
    const TRun layout = Steps({import + MapsTab + "maps", wheel + "wait:300;maps"});
    ASSERT_EQ(layout.status, 0) << layout.output;
    const std::vector<std::vector<TThumb>> at = Thumbs(layout.output);
    ASSERT_EQ(at.size(), 2u) << layout.output;
    ASSERT_EQ(at[0].size(), size_t(kMaps + 1)) << "the ball's map and one per material";
    EXPECT_EQ(at[0][1].Name, "map_00_a_long_texture_file_name.png");
    // The thumbnails below the tab's visible area (it ends above the layer
    // window, at about 670) come up with the wheel.
    const TThumb& last = at[0].back();
    EXPECT_GT(last.Y, 700) << layout.output;
    ASSERT_LT(at[1].back().Y + at[1].back().H, 670) << layout.output;
    EXPECT_EQ(at[0].back().Y - at[1].back().Y, at[0][0].Y - at[1][0].Y) << "all moved together";

    // map_03 is thumbnail 4, map_08 thumbnail 9, map_05 thumbnail 6.
    const TRun run = Steps({import + MapsTab + Click(at[0][4].Centre()), "hold:s", Click(at[0][9].Centre()), "hold:",
                            "maps", "hold:a", Click(at[0][6].Centre()), "hold:", "maps", wheel, "wait:300",
                            "hold:s", Click(at[1].back().Centre()), "hold:", "maps"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::vector<TThumb>> highlighted = Thumbs(run.output);
    ASSERT_EQ(highlighted.size(), 3u) << run.output;
    EXPECT_EQ(Highlights(highlighted[0]), "0000111111000000000000000");
    EXPECT_EQ(Highlights(highlighted[1]), "0000110111000000000000000") << "Alt toggled map_05";
    EXPECT_EQ(Highlights(highlighted[2]), "0000111111111111111111111") << "the range from map_03 to the last";
}

// The Manager with an imported model's 32 polygon groups: the rows scroll
// into view with the wheel, a Shift click highlights a range, an Alt click
// takes one out, Delete in the group menu deletes the highlighted groups,
// and Undo and a save and reopen keep them.
TEST_F(KestruneVessunaPanelSeams, TheManagerWithManyGroupsHighlightsRangesDeletesAndUndoes)
{
    const std::string import = ManyItems();
    const std::string groups = import + ManagerTab + "click:Groups@-8,6;wait:300;node:many.obj";
    const TRun folders = Steps({groups});
    ASSERT_EQ(folders.status, 0) << folders.output;
    // The Groups folder's many.obj row: the lowest shown one of that name.
    TNodeRect folder;
    for (const std::string& line : LinesAfter(folders.output, "KSN_TEST_NODE many.obj ")) {
        TNodeRect r;
        std::istringstream(line) >> r.x >> r.y >> r.w >> r.h >> r.visible;
        if (r.visible && r.y > folder.y) folder = r;
    }
    ASSERT_GT(folder.y, 0) << folders.output;
    std::string wheel = "h:900,300;";
    for (int i = 0; i < 3; ++i) wheel += "w:900,300,-1;";
    const std::string open = groups + ";p:" + At(folder.x - 8, folder.y + 6) + ";r:" + At(folder.x - 8, folder.y + 6) +
                             ";wait:300;" + wheel + "wait:300;";
    const TRun rows = Steps({open + "node:" + Group(31) + ";node:" + Group(3) + ";node:" + Group(5) + ";node:" +
                             Group(8) + ";node:" + Group(6)});
    ASSERT_EQ(rows.status, 0) << rows.output;
    std::map<std::string, TNodeRect> at = Nodes(rows.output);
    for (int g : {3, 5, 6, 8, 31}) ASSERT_TRUE(at.count(Group(g))) << Group(g) << " is not shown\n" << rows.output;
    EXPECT_LT(at[Group(31)].y + at[Group(31)].h, 660) << "the last row came into view";

    const fs::path saved = root / "many.Kestrune";
    const TRun run = Steps({open + Click(at[Group(3)].Centre()) + "hold:s;" + Click(at[Group(8)].Centre()) +
                                "hold:a;" + Click(at[Group(5)].Centre()) + "hold:;P:" + at[Group(6)].Centre() +
                                ";R:" + at[Group(6)].Centre() + ";wait:300;click:Delete;wait:500;report;c:148;"
                                "wait:500;report;f:" + saved.string() + ";c:378;wait:500"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(reports.size(), 2u) << run.output;
    auto shownGroups = [&](const TReport& r) {
        std::string names;
        for (int g = 0; g < kGroups; ++g)
            if (r.TreeRows.find("[3:" + Group(g) + "]") != std::string::npos) names += Two(g) + " ";
        return names;
    };
    EXPECT_EQ(shownGroups(reports[0]), "00 01 02 05 09 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 "
                                       "30 31 ")
        << "03 to 08 but 05 were deleted";
    EXPECT_TRUE(HasMessage(reports[0], "Deleted 5 group(s)")) << run.output;
    std::string all;
    for (int g = 0; g < kGroups; ++g) all += Two(g) + " ";
    EXPECT_EQ(shownGroups(reports[1]), all) << "Undo brought them back";

    const TRun reopened =
        Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='report;quit'", "'" + saved.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    const TReport back = ReadReport(reopened.output);
    EXPECT_EQ(back.Objects, " [Ball]{3456} [many.obj]{32}");
}

} // namespace
