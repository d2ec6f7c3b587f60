// The Paint Setup Wizard's automatic UV mapping in the running program, used
// as a new user would: Select All (Ctrl+A) or a selection over part of an
// object, the wizard's Execute button, then painting, Edit > Undo, saving and
// reopening the project, and exporting and importing the OBJ. The "geometry"
// probe reports the current object's texture vertices and corners; every
// mapped polygon must lie inside the unit square and no two of them may
// cover the same part of it.
#include "KestruneVessuna_Run.h"

#include <cmath>
#include <map>
#include <random>
#include <set>

namespace {

using TPoint = std::array<double, 2>;

double Area(const std::vector<TPoint>& p)
{
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const TPoint& s = p[i];
        const TPoint& t = p[(i + 1) % p.size()];
        a += s[0] * t[1] - t[0] * s[1];
    }
    return a / 2;
}

// The part of the convex polygon `subject` inside the counter-clockwise
// triangle `clip` (Sutherland-Hodgman).
std::vector<TPoint> Clip(std::vector<TPoint> subject, const std::vector<TPoint>& clip)
{
    for (size_t i = 0; i < clip.size() && !subject.empty(); ++i) {
        const TPoint a = clip[i], b = clip[(i + 1) % clip.size()];
        auto inside = [&](const TPoint& p) { return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]) >= 0; };
        auto cross = [&](const TPoint& p, const TPoint& q) {
            const double d = (p[0] - q[0]) * (a[1] - b[1]) - (p[1] - q[1]) * (a[0] - b[0]);
            const double t = ((p[0] - a[0]) * (a[1] - b[1]) - (p[1] - a[1]) * (a[0] - b[0])) / d;
            return TPoint{p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])};
        };
        std::vector<TPoint> in = std::move(subject);
        subject.clear();
        for (size_t j = 0; j < in.size(); ++j) {
            const TPoint& p = in[j];
            const TPoint& q = in[(j + 1) % in.size()];
            if (inside(q)) {
                if (!inside(p)) subject.push_back(cross(p, q));
                subject.push_back(q);
            } else if (inside(p)) {
                subject.push_back(cross(p, q));
            }
        }
    }
    return subject;
}

// The fan triangles of a polygon in UV space, counter-clockwise; none
// without area.
std::vector<std::vector<TPoint>> Triangles(const TGeometry& g, const TGeometry::TPolygon& p)
{
    std::vector<std::vector<TPoint>> out;
    for (size_t k = 1; k + 1 < p.Corners.size(); ++k) {
        std::vector<TPoint> t = {g.VT.at(size_t(p.Corners[0][1])), g.VT.at(size_t(p.Corners[k][1])),
                                 g.VT.at(size_t(p.Corners[k + 1][1]))};
        const double a = Area(t);
        if (std::fabs(a) < 1e-14) continue;
        if (a < 0) std::swap(t[1], t[2]);
        out.push_back(t);
    }
    return out;
}

// Pairs of the listed polygons whose UV triangles share more than a sliver
// of area (touching edges do not count).
int OverlappingPairs(const TGeometry& g, const std::vector<int>& polygons)
{
    constexpr int kCells = 64;
    std::map<std::pair<int, int>, std::vector<int>> cells;
    std::vector<std::vector<std::vector<TPoint>>> triangles(g.P.size());
    for (int p : polygons) {
        triangles[size_t(p)] = Triangles(g, g.P[size_t(p)]);
        double box[4] = {1e9, 1e9, -1e9, -1e9};
        for (const auto& t : triangles[size_t(p)])
            for (const TPoint& q : t)
                box[0] = std::min(box[0], q[0]), box[1] = std::min(box[1], q[1]), box[2] = std::max(box[2], q[0]),
                box[3] = std::max(box[3], q[1]);
        for (int x = int(std::floor(box[0] * kCells)); x <= int(std::floor(box[2] * kCells)); ++x)
            for (int y = int(std::floor(box[1] * kCells)); y <= int(std::floor(box[3] * kCells)); ++y)
                cells[{x, y}].push_back(p);
    }
    std::set<std::pair<int, int>> overlapping;
    for (const auto& [cell, list] : cells)
        for (size_t i = 0; i < list.size(); ++i)
            for (size_t j = i + 1; j < list.size(); ++j) {
                const std::pair<int, int> pair{std::min(list[i], list[j]), std::max(list[i], list[j])};
                if (overlapping.count(pair)) continue;
                for (const auto& s : triangles[size_t(list[i])])
                    for (const auto& t : triangles[size_t(list[j])])
                        if (std::fabs(Area(Clip(s, t))) > 1e-9) overlapping.insert(pair);
            }
    return int(overlapping.size());
}

// Every polygon's corners carry texture vertices inside the unit square.
bool MappedInsideTheSquare(const TGeometry& g, const std::vector<int>& polygons)
{
    for (int p : polygons)
        for (const auto& [v, t] : g.P[size_t(p)].Corners) {
            if (t < 0 || size_t(t) >= g.VT.size()) return false;
            const TPoint& uv = g.VT[size_t(t)];
            if (!(uv[0] >= 0 && uv[0] <= 1 && uv[1] >= 0 && uv[1] <= 1)) return false;
        }
    return true;
}

std::vector<int> AllPolygons(const TGeometry& g)
{
    std::vector<int> all(g.P.size());
    for (size_t p = 0; p < all.size(); ++p) all[p] = int(p);
    return all;
}

// The wizard made current, then its Execute button.
const std::string kExecute = "usetool:Paint Setup Wizard;wait:300;click:Execute;wait:2000;";

// Imports an OBJ through File > Import with its options box's Ok.
std::string Import(const fs::path& obj) { return "f:" + obj.string() + ";c:404;click:Ok;wait:800;"; }

class KestruneVessunaAutoUVSeams : public KestruneVessunaPaintRun {
protected:
    // An OBJ of the given positions and faces (1-based corners, "v" or
    // "v/vt"), with the given texture vertices.
    fs::path WriteObj(const char* name, const std::vector<std::array<double, 3>>& positions,
                      const std::vector<std::array<double, 2>>& uvs, const std::vector<std::string>& faces,
                      const std::string& head = "")
    {
        const fs::path path = root / name;
        std::ofstream out(path);
        out.precision(9);
        out << head;
        for (const auto& p : positions) out << "v " << p[0] << " " << p[1] << " " << p[2] << "\n";
        for (const auto& t : uvs) out << "vt " << t[0] << " " << t[1] << "\n";
        for (const std::string& f : faces) out << f << "\n";
        return path;
    }
};

// Ctrl+A and the wizard's Execute on the default ball: every polygon maps
// into the unit square without overlapping another; a blue dab of the Paint
// Brush then turns blue the ball under the pointer and leaves the ball
// elsewhere as it was; two Edit > Undo steps take the dab and the mapping
// back to the exact mesh of before, and the wizard's map goes with them.
TEST_F(KestruneVessunaAutoUVSeams, TheBallMapsIntoTheSquareAndADabLandsUnderThePointer)
{
    const std::string a = At(cx - 80, cy - 60), nearA = At(cx - 85, cy - 54), b = At(cx + 60, cy + 50);
    std::string script = "K:c:a;wait:300;modelprint;" + kExecute + "geometry;report;";
    script += "toolbutton:Paint Brush;wait:200;colour:0,0,255;p:" + swatch + ";r:" + swatch + ";wait:200;";
    script += "px:" + nearA + ";px:" + b + ";p:" + a + ";m:" + At(cx - 79, cy - 60) + ";wait:150;r:" +
              At(cx - 79, cy - 60) + ";wait:800;h:" + At(cx, cy + 200) + ";wait:300;px:" + nearA + ";px:" + b + ";";
    script += "mapnames;c:148;wait:300;c:148;wait:300;modelprint;mapnames;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<TGeometry> g = Geometries(run.output);
    ASSERT_EQ(g.size(), 1u) << run.output;
    EXPECT_EQ(g[0].P.size(), 3456u);
    EXPECT_TRUE(MappedInsideTheSquare(g[0], AllPolygons(g[0])));
    EXPECT_EQ(OverlappingPairs(g[0], AllPolygons(g[0])), 0);
    EXPECT_TRUE(HasMessage(ReadReport(run.output), "\"Paint Setup Wizard\" complete")) << run.output;

    const std::vector<TPixel> pixels = ReadPixels(run.output);
    ASSERT_EQ(pixels.size(), 4u) << run.output;
    auto blue = [](const TPixel& p) { return p.Rgb[2] - p.Rgb[0] > 80 && p.Rgb[2] - p.Rgb[1] > 80; };
    EXPECT_FALSE(blue(pixels[0])) << "the grid before the dab";
    EXPECT_TRUE(blue(pixels[2])) << "blue under the dab\n" << run.output;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixels[3].Rgb[c], pixels[1].Rgb[c], 8) << "the ball away from the dab";

    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[1], prints[0]) << "the mesh of before, bit for bit";
    const std::vector<std::string> maps = LinesAfter(run.output, "KSN_TEST_MAPNAMES");
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_NE(maps[0].find("[Color.PNG]"), std::string::npos);
    EXPECT_EQ(maps[1].find("[Color.PNG]"), std::string::npos);
}

// The mapped ball saved as a project comes back with the same texture
// vertices and corners; exported as an OBJ and imported again, every corner
// has the UV it had (to the file's six decimals).
TEST_F(KestruneVessunaAutoUVSeams, TheMappingSurvivesAProjectAndAnObjRoundTrip)
{
    const fs::path project = root / "Mapped.Kestrune", obj = root / "Mapped.obj";
    const TRun saved = Script("K:c:a;wait:300;" + kExecute + "geometry;f:" + project.string() +
                              ";c:378;wait:800;click:[u]F[/u]ile;click:[u]E[/u]xport...;click:OBJ File;f:" +
                              obj.string() + ";click:Ok;wait:800;quit");
    ASSERT_EQ(saved.status, 0) << saved.output;
    ExpectEveryClickFound(saved);
    ASSERT_TRUE(fs::exists(project) && fs::exists(obj)) << saved.output;
    const TRun opened = Script("f:" + project.string() + ";c:368;wait:1000;geometry;quit");
    const TRun imported = Script(Import(obj) + "geometry;quit");
    const std::vector<TGeometry> before = Geometries(saved.output), reopened = Geometries(opened.output),
                                 again = Geometries(imported.output);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(reopened.size(), 1u) << opened.output;
    ASSERT_EQ(again.size(), 1u) << imported.output;
    EXPECT_EQ(reopened[0].VTLines, before[0].VTLines);
    EXPECT_EQ(reopened[0].P.size(), before[0].P.size());
    for (size_t p = 0; p < before[0].P.size() && p < reopened[0].P.size(); ++p)
        ASSERT_EQ(reopened[0].P[p].Corners, before[0].P[p].Corners) << "polygon " << p;

    ASSERT_EQ(again[0].P.size(), before[0].P.size());
    double worst = 0;
    for (size_t p = 0; p < before[0].P.size(); ++p) {
        const auto& x = before[0].P[p].Corners;
        const auto& y = again[0].P[p].Corners;
        ASSERT_EQ(x.size(), y.size());
        for (size_t c = 0; c < x.size(); ++c)
            for (int k = 0; k < 2; ++k)
                worst = std::max(worst, std::fabs(before[0].VT[size_t(x[c][1])][size_t(k)] -
                                                  again[0].VT[size_t(y[c][1])][size_t(k)]));
    }
    EXPECT_LT(worst, 2e-6) << "every corner's UV came back";
}

// Objects at the edges of what the mapping meets, each imported and mapped
// with Ctrl+A and Execute: every polygon lands inside the unit square and
// none overlaps another; Edit > Undo gives the object back exactly, the
// degenerate polygons that the edit cleans away included.
TEST_F(KestruneVessunaAutoUVSeams, EdgeCaseObjectsMapInsideTheSquareAndUndoExactly)
{
    struct TCase {
        const char* Name;
        std::vector<std::array<double, 3>> Positions;
        std::vector<std::array<double, 2>> UVs;
        std::vector<std::string> Faces;
        size_t MappedPolygons;   // what the mapping leaves
    };
    // Many small triangles facing every way: as many charts.
    std::vector<std::array<double, 3>> scattered;
    std::vector<std::string> triangles;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> place(-5, 5), jitter(-0.05, 0.05);
    for (int k = 0; k < 600; ++k) {
        const double x = place(random), y = place(random), z = place(random);
        for (int c = 0; c < 3; ++c) scattered.push_back({x + jitter(random), y + jitter(random), z + jitter(random)});
        triangles.push_back("f " + std::to_string(3 * k + 1) + " " + std::to_string(3 * k + 2) + " " +
                            std::to_string(3 * k + 3));
    }
    // Slivers 10 long and 1e-4 wide at six angles, and one standing upright.
    std::vector<std::array<double, 3>> slivers;
    std::vector<std::string> sliverFaces;
    for (int k = 0; k < 7; ++k) {
        const double a = k * 3.14159265358979 / 6, c = std::cos(a), s = std::sin(a);
        for (const auto& [x, y] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {10.0, 1e-4}, {0.0, 1e-4}})
            slivers.push_back(k < 6 ? std::array<double, 3>{x * c - y * s + 20 * k, x * s + y * c, 0}
                                    : std::array<double, 3>{0, y, 5 + x});
        sliverFaces.push_back("f " + std::to_string(4 * k + 1) + " " + std::to_string(4 * k + 2) + " " +
                              std::to_string(4 * k + 3) + " " + std::to_string(4 * k + 4));
    }
    const TCase cases[] = {
        {"one quad without UVs", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {}, {"f 1 2 3 4"}, 1},
        {"one triangle with UVs", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {0, 1}}, {"f 1/1 2/2 3/3"}, 1},
        {"some corners without UVs",
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}},
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
         {"f 1/1 2/2 3/3 4/4", "f 2 5 6 3"},
         2},
        {"degenerate polygons",
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 5}},
         {},
         {"f 1 2 3", "f 6 6 6", "f 1 2 5 4", "f 4 4 5"},
         2},
        {"slivers", slivers, {}, sliverFaces, 7},
        {"many small charts", scattered, {}, triangles, 600},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path obj = WriteObj("Edge.obj", c.Positions, c.UVs, c.Faces);
        const TRun run = Script(Import(obj) + "K:c:a;wait:300;geometry;modelprint;" + kExecute +
                                "geometry;report;c:148;wait:300;geometry;modelprint;quit");
        ASSERT_EQ(run.status, 0) << run.output;
        ExpectEveryClickFound(run);
        const std::vector<TGeometry> g = Geometries(run.output);
        ASSERT_EQ(g.size(), 3u) << run.output;
        ASSERT_EQ(g[0].P.size(), c.Faces.size());
        ASSERT_EQ(g[1].P.size(), c.MappedPolygons);
        EXPECT_TRUE(MappedInsideTheSquare(g[1], AllPolygons(g[1])));
        EXPECT_EQ(OverlappingPairs(g[1], AllPolygons(g[1])), 0);
        EXPECT_TRUE(HasMessage(ReadReport(run.output), "\"Paint Setup Wizard\" complete"));
        EXPECT_EQ(g[2].VTLines, g[0].VTLines);
        EXPECT_EQ(g[2].PLines, g[0].PLines);
        const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
        ASSERT_EQ(prints.size(), 2u);
        EXPECT_EQ(prints[1], prints[0]);
    }
}

// The ball and a box of two materials, both selected: one Execute maps both
// and makes a colour map for each; one Edit > Undo gives both back.
TEST_F(KestruneVessunaAutoUVSeams, TwoObjectsAreMappedInOneStepAndUndoneInOne)
{
    const fs::path box = WriteTwoGroupBox(root);
    const TRun run = Script(Import(box) + "K:c:a;wait:300;report;" + kExecute + "report;mapnames;geometry;c:148;wait:300;report;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const auto before = Fingerprints(run.output, 0), after = Fingerprints(run.output, 1),
               undone = Fingerprints(run.output, 2);
    ASSERT_EQ(before.size(), 2u) << run.output;
    for (const char* name : {"Ball", "Box.obj"}) EXPECT_NE(after.at(name), before.at(name)) << name;
    EXPECT_EQ(undone, before);
    const std::vector<std::string> maps = LinesAfter(run.output, "KSN_TEST_MAPNAMES");
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_NE(maps[0].find("[Color.PNG]"), std::string::npos) << maps[0];
    EXPECT_NE(maps[0].find("[Color (1).PNG]"), std::string::npos) << maps[0];
    const std::vector<TGeometry> g = Geometries(run.output);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_TRUE(MappedInsideTheSquare(g[0], AllPolygons(g[0])));
    EXPECT_EQ(OverlappingPairs(g[0], AllPolygons(g[0])), 0);
}

// A sheet of two materials, "Top" over "Bottom", its upper half selected
// from y = 0 up: the selection touches Bottom's upper row, which is not
// mapped. Bottom keeps every UV it had (they were rescaled with the new
// layout before), and Top alone fills the square without overlap.
TEST_F(KestruneVessunaAutoUVSeams, ASelectionOverOneMaterialLeavesTheOtherMaterialsUVs)
{
    constexpr int n = 4;
    std::vector<std::array<double, 3>> positions;
    std::vector<std::array<double, 2>> uvs;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            positions.push_back({-1 + 2.0 * i / n, -1 + 2.0 * j / n, 0});
            uvs.push_back({double(i) / n, double(j) / n});
        }
    std::vector<std::string> faces;
    for (int j = 0; j < n; ++j) {
        if (j == 0 || j == n / 2) faces.push_back(j == 0 ? "usemtl Bottom" : "usemtl Top");
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i + 1;
            std::ostringstream f;
            f << "f";
            for (int v : {a, a + 1, a + n + 2, a + n + 1}) f << " " << v << "/" << v;
            faces.push_back(f.str());
        }
    }
    std::ofstream(root / "Sheet.mtl") << "newmtl Bottom\nKd 0 0 1\nnewmtl Top\nKd 1 0 0\n";
    const fs::path obj = WriteObj("Sheet.obj", positions, uvs, faces, "mtllib Sheet.mtl\n");
    const TRun run = Script(Import(obj) + "selecty:-0.01;geometry;" + kExecute + "geometry;c:148;wait:300;geometry;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectEveryClickFound(run);
    const std::vector<TGeometry> g = Geometries(run.output);
    ASSERT_EQ(g.size(), 3u) << run.output;
    ASSERT_EQ(g[1].P.size(), size_t(n * n));
    const int bottom = g[0].P[0].Material;
    std::vector<int> top;
    for (int p = 0; p < n * n; ++p) {
        const auto& before = g[0].P[size_t(p)];
        const auto& after = g[1].P[size_t(p)];
        if (after.Material != bottom) {
            top.push_back(p);
            continue;
        }
        for (size_t c = 0; c < before.Corners.size(); ++c)
            EXPECT_EQ(g[1].VT.at(size_t(after.Corners[c][1])), g[0].VT.at(size_t(before.Corners[c][1])))
                << "Bottom polygon " << p << " corner " << c;
    }
    ASSERT_EQ(top.size(), size_t(n * n / 2));
    EXPECT_TRUE(MappedInsideTheSquare(g[1], top));
    EXPECT_EQ(OverlappingPairs(g[1], top), 0);
    double reach[2] = {0, 0};
    for (int p : top)
        for (const auto& corner : g[1].P[size_t(p)].Corners)
            for (int k = 0; k < 2; ++k) reach[k] = std::max(reach[k], g[1].VT[size_t(corner[1])][size_t(k)]);
    EXPECT_GT(reach[0], 0.99) << "Top's charts fill the square";
    EXPECT_GT(reach[1], 0.99) << "Top's charts fill the square";
    EXPECT_EQ(g[2].VTLines, g[0].VTLines);
    EXPECT_EQ(g[2].PLines, g[0].PLines);
}

} // namespace
