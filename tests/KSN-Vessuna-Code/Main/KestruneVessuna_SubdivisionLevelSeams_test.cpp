// Subdivision levels and their polygon budget in the real program, set up
// in the Manager tab as a new user does, driven by pointer and key events at
// window pixels: a smaller "Max Polys" after "Initialize Object" stopped for
// memory, the estimated count against what "Initialize Object" then builds
// on both sides of a level's count, two objects with budgets of their own
// saved and opened again, and Edit > Undo of the edit the levels were built on.
#include "KestruneVessuna_Run.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

// The Manager tab.
const std::string kManager = "p:873,42;r:873,42;wait:300;";
// A row's expander, left of its caption.
std::string Expand(const std::string& row) { return "click:" + row + "@-6,6;wait:300;"; }
// Subdivision turned off and on again, which drops the levels.
const std::string kDropLevels = "click:Subdivision Enabled;wait:300;click:Subdivision Enabled;wait:300;";

// "KSN_TEST_SUBD name enabled levels current vertices polygons ...", by name.
struct TLevels {
    int Levels = -1, Current = -1, Polygons = -1;
};

std::vector<std::map<std::string, TLevels>> SubDs(const std::string& output)
{
    std::vector<std::map<std::string, TLevels>> out;
    for (const std::vector<std::string>& step : StepOutputs(output, "subd")) {
        out.emplace_back();
        for (const std::string& line : step) {
            if (line.rfind("KSN_TEST_SUBD ", 0) != 0) continue;
            std::istringstream in(line.substr(14));
            std::string name;
            int enabled = 0, vertices = 0;
            TLevels l;
            in >> name >> enabled >> l.Levels >> l.Current >> vertices >> l.Polygons;
            out.back()[name] = l;
        }
    }
    return out;
}

bool HasRow(const TReport& r, const std::string& row)
{
    return r.TreeRows.find("[3:" + row + "]") != std::string::npos;
}

// The ball's 3,456 polygons make 13,824 at level 1, 55,296 at level 2 and
// 221,184 at level 3; the build counts 320 bytes for each polygon of a level.
constexpr long long kBytesPerPolygon = 320;

class KestruneVessunaSubdivisionLevelSeams : public KestruneVessunaRun {
protected:
    // The "Max Polys" field of the only expanded object, after `setup`.
    TNodeRect MaxPolysField(const std::string& setup)
    {
        const TScriptRun layout = ReadScriptRun(Script(setup + "node:Max Polys;node:Edit Field;quit"));
        EXPECT_EQ(layout.Run.status, 0) << layout.Run.output;
        const TNodeRect field = FieldOfRow(layout, "Max Polys");
        EXPECT_GT(field.w, 20) << layout.Run.output;
        return field;
    }
};

} // namespace

// "Initialize Object" under a Max Polys of 3,000,000,000 (kept as the
// largest count) stops at level 3 for memory; a smaller Max Polys typed over
// the field is then what the next "Initialize Object" builds to, on both
// sides of level 1. The earlier look at this typed over part of the long
// number only (a drag from left of the arrow), so the budget became
// 55,296,648 and the same levels came back: the field was not at fault.
// Each box before a build asks whether to save first, which its Yes does.
TEST_F(KestruneVessunaSubdivisionLevelSeams, ASmallerMaxPolysAfterAMemoryStopIsWhatTheNextInitializeBuilds)
{
    const TNodeRect field = MaxPolysField(kManager + Expand("Ball"));
    ASSERT_GT(field.w, 20);
    std::string script =
        kManager + Expand("Ball") +
        InitializeWithMaxPolys(field, 3000000000LL, "memory:" + std::to_string(221184 * kBytesPerPolygon) + ";") +
        "subd;report;";
    for (long long budget : {55296LL, 13823LL}) script += InitializeWithMaxPolys(field, budget) + "subd;report;";
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TReport> reports = ReadReports(run.output);
    const auto subds = SubDs(run.output);
    ASSERT_EQ(reports.size(), 3u);
    ASSERT_EQ(subds.size(), 3u);
    const struct TCase {
        const char* Typed;
        int Levels, Polygons;
        const char* Row;
    } cases[] = {{"Max Polys - 2,147,483,648", 4, 221184, "Actual Poly Count - 221,184"},
                 {"Max Polys - 55,296", 3, 55296, "Actual Poly Count - 55,296"},
                 {"Max Polys - 13,823", 1, 3456, "Actual Poly Count - 3,456"}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].Typed);
        EXPECT_TRUE(HasMessage(reports[i], cases[i].Typed));
        EXPECT_EQ(subds[i].at("Ball").Levels, cases[i].Levels);
        EXPECT_EQ(subds[i].at("Ball").Current, cases[i].Levels - 1);
        EXPECT_EQ(subds[i].at("Ball").Polygons, cases[i].Polygons);
        EXPECT_TRUE(HasRow(reports[i], cases[i].Row)) << reports[i].TreeRows;
        EXPECT_EQ(CountMessages(reports[i], "Subdivision stopped at level 3"), 1) << "said once, for the huge budget";
        EXPECT_TRUE(reports[i].Complete);
    }
    EXPECT_TRUE(ObjectDrawn(reports[2]));
    // Each box asked what its Yes does.
    size_t asked = 0;
    for (size_t at = 0; (at = run.output.find("Would you like to save your project first?", at)) != std::string::npos;
         ++at)
        ++asked;
    EXPECT_EQ(asked, 3u);
}

// "Max Polys" one below, at and one above level 1's count: the "Estimated
// Poly Count" before "Initialize Object" is the "Actual Poly Count" after
// it. Without "Dynamic Subdivision" the levels stop short of a count that
// reaches the budget, so at 13,824 the estimate said 13,824 and 3,456 were
// built; the texel-driven subdivision builds a level that meets it exactly.
TEST_F(KestruneVessunaSubdivisionLevelSeams, TheEstimatedCountIsWhatInitializeBuildsOnBothSidesOfALevel)
{
    const TNodeRect field = MaxPolysField(kManager + Expand("Ball"));
    ASSERT_GT(field.w, 20);
    const struct TCase {
        bool Dynamic;
        int MaxPolys;
        const char* Typed;
        int Levels;
        const char* Count;
    } cases[] = {{false, 13823, "Max Polys - 13,823", 1, "3,456"},
                 {false, 13824, "Max Polys - 13,824", 1, "3,456"},
                 {false, 13825, "Max Polys - 13,825", 2, "13,824"},
                 {true, 13823, "Max Polys - 13,823", 1, "3,456"},
                 {true, 13824, "Max Polys - 13,824", 2, "13,824"}};
    std::string script = kManager + Expand("Ball");
    bool dynamic = true;
    for (const TCase& c : cases) {
        // The ball starts with "Dynamic Subdivision" on.
        if (c.Dynamic != dynamic) script += "click:Dynamic Subdivision;wait:300;";
        dynamic = c.Dynamic;
        script += InitializeWithMaxPolys(field, c.MaxPolys, "report;") + "subd;report;" + kDropLevels;
    }
    const TRun run = Script(script + "quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TReport> reports = ReadReports(run.output);
    const auto subds = SubDs(run.output);
    ASSERT_EQ(reports.size(), 2 * std::size(cases));
    ASSERT_EQ(subds.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(std::string(c.Typed) + (c.Dynamic ? ", dynamic" : ", plain"));
        EXPECT_TRUE(HasMessage(reports[2 * i], c.Typed));
        EXPECT_TRUE(HasRow(reports[2 * i], std::string("Estimated Poly Count - ") + c.Count))
            << reports[2 * i].TreeRows;
        EXPECT_TRUE(HasRow(reports[2 * i + 1], std::string("Actual Poly Count - ") + c.Count))
            << reports[2 * i + 1].TreeRows;
        EXPECT_EQ(subds[i].at("Ball").Levels, c.Levels);
    }
}

namespace {

// A disc of one 100-sided polygon, mapped by position, as an OBJ file.
fs::path WriteDisc(const fs::path& folder)
{
    const fs::path disc = folder / "Disc.obj";
    std::ofstream out(disc);
    const int n = 100;
    for (int k = 0; k < n; ++k) {
        const double a = 6.283185307179586 * k / n;
        out << "v " << std::cos(a) << " " << std::sin(a) << " 0\n";
    }
    for (int k = 0; k < n; ++k) {
        const double a = 6.283185307179586 * k / n;
        out << "vt " << 0.5 + 0.5 * std::cos(a) << " " << 0.5 + 0.5 * std::sin(a) << "\n";
    }
    out << "f";
    for (int k = 1; k <= n; ++k) out << " " << k << "/" << k;
    out << "\n";
    return disc;
}

} // namespace

// A 100-gon with "Dynamic Subdivision" off and the default Max Polys of
// 1,000,000: level 0 fans it into 49 pieces, whose levels reach 802,816
// polygons at level 7. The estimate said 262,144 (one polygon quadrupled)
// and "Initialize Object" built 9 levels with 3,211,264 polygons.
TEST_F(KestruneVessunaSubdivisionLevelSeams, AManySidedPolygonIsSubdividedWithinMaxPolysAsEstimated)
{
    const fs::path disc = WriteDisc(root);
    const TRun run = Script("f:" + disc.string() + ";c:404;click:Ok;wait:500;" + kManager + Expand("Disc.obj") +
                            "click:Dynamic Subdivision;wait:300;report;" + kInitializeObject + "subd;report;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TReport> reports = ReadReports(run.output);
    const auto subds = SubDs(run.output);
    ASSERT_EQ(reports.size(), 2u);
    ASSERT_EQ(subds.size(), 1u);
    EXPECT_NE(run.output.find("object 'Disc.obj' as much as possible until the  limit of 1,000,000 polygons"),
              std::string::npos);
    EXPECT_TRUE(HasRow(reports[0], "Estimated Poly Count - 802,816")) << reports[0].TreeRows;
    EXPECT_EQ(subds[0].at("Disc.obj").Levels, 8);
    EXPECT_EQ(subds[0].at("Disc.obj").Polygons, 802816);
    EXPECT_TRUE(HasRow(reports[1], "Actual Poly Count - 802,816")) << reports[1].TreeRows;
    EXPECT_TRUE(reports[1].Complete);
}

// "Initialize Object" with the default "Dynamic Subdivision" on a box
// without maps: the texel-driven subdivision has nothing to refine by, so
// only level 0 is built, and the user is told why and what to do, once
// (the build for the box's first draw says nothing). It said nothing after
// promising to subdivide up to Max Polys. The ball, whose material has a
// map, is subdivided as before without the message.
TEST_F(KestruneVessunaSubdivisionLevelSeams, DynamicSubdivisionWithoutAMapSaysWhyItBuiltOnlyLevelZero)
{
    const fs::path box = WriteTwoGroupBox(root);
    const TRun run = Script("f:" + box.string() + ";c:404;click:Ok;wait:500;" + kManager + Expand("Box.obj") +
                            kInitializeObject + "subd;report;" + Expand("Box.obj") + Expand("Ball") +
                            kInitializeObject + "subd;report;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const std::vector<TReport> reports = ReadReports(run.output);
    const auto subds = SubDs(run.output);
    ASSERT_EQ(reports.size(), 2u);
    ASSERT_EQ(subds.size(), 2u);
    EXPECT_EQ(subds[0].at("Box.obj").Levels, 1);
    // The panel wraps the message into lines.
    EXPECT_EQ(CountMessages(reports[0], "Dynamic Subdivision refines the object 'Box.obj'"), 1);
    EXPECT_TRUE(HasMessage(reports[0], "has no such map"));
    EXPECT_TRUE(HasMessage(reports[0], "Turn Dynamic Subdivision off to subdivide it evenly"));
    EXPECT_EQ(subds[1].at("Ball").Levels, 5);
    EXPECT_EQ(subds[1].at("Ball").Polygons, 884736);
    EXPECT_FALSE(HasMessage(reports[1], "refines the object 'Ball'")) << "the ball has a map";
    EXPECT_EQ(CountMessages(reports[1], "Dynamic Subdivision refines"), 1) << "the box's, not repeated";
    EXPECT_TRUE(reports[1].Complete);
}

// A box imported beside the ball gets its own Max Polys and plain
// subdivision, the ball its own Max Polys; each "Initialize Object" builds
// that object's levels only. The project saved and opened again comes back
// without levels but with both budgets and the box's setting, so
// "Initialize Object" builds the same levels again.
TEST_F(KestruneVessunaSubdivisionLevelSeams, TwoObjectsKeepTheirOwnBudgetsThroughSaveAndReopen)
{
    const fs::path box = WriteTwoGroupBox(root);
    const fs::path saved = root / "tmp" / "Levels.Kestrune";
    const std::string import = "f:" + box.string() + ";c:404;click:Ok;wait:500;" + kManager;
    const TNodeRect boxField = MaxPolysField(import + Expand("Box.obj"));
    const TNodeRect ballField = MaxPolysField(import + Expand("Ball"));
    ASSERT_GT(boxField.w, 20);
    ASSERT_GT(ballField.w, 20);
    const std::string boxLevels = Expand("Box.obj") + "report;" + kInitializeObject + Expand("Box.obj");
    const std::string ballLevels = Expand("Ball") + kInitializeObject + Expand("Ball");

    const TRun made = Script(import + Expand("Box.obj") + "click:Dynamic Subdivision;wait:300;" +
                             InitializeWithMaxPolys(boxField, 400) + "subd;" + Expand("Box.obj") + Expand("Ball") +
                             InitializeWithMaxPolys(ballField, 13825) + "subd;" + Expand("Ball") + "f:" +
                             saved.string() + ";c:378;wait:1500;quit");
    ASSERT_EQ(made.status, 0) << made.output;
    ExpectEveryClickFound(made);
    const auto built = SubDs(made.output);
    ASSERT_EQ(built.size(), 2u) << made.output;
    // 6 polygons quadruple to 384 at level 3; 1,536 would pass 400.
    EXPECT_EQ(built[0].at("Box.obj").Levels, 4) << made.output;
    EXPECT_EQ(built[0].at("Box.obj").Polygons, 384);
    EXPECT_EQ(built[0].at("Ball").Levels, 0) << "the ball has none yet";
    EXPECT_EQ(built[1].at("Box.obj").Levels, 4) << "the box keeps its levels";
    EXPECT_EQ(built[1].at("Ball").Levels, 2);
    EXPECT_EQ(built[1].at("Ball").Polygons, 13824);
    ASSERT_TRUE(fs::exists(saved));

    const TRun again =
        Script("wait:500;subd;" + kManager + boxLevels + ballLevels + "subd;quit", "'" + saved.string() + "'");
    ASSERT_EQ(again.status, 0) << again.output;
    SCOPED_TRACE(again.output);
    ExpectEveryClickFound(again);
    const auto reopened = SubDs(again.output);
    ASSERT_EQ(reopened.size(), 2u);
    EXPECT_EQ(reopened[0].at("Box.obj").Levels, 0);
    EXPECT_EQ(reopened[0].at("Ball").Levels, 0);
    const std::vector<TReport> reports = ReadReports(again.output);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(HasRow(reports[0], "Estimated Poly Count - 384")) << reports[0].TreeRows;
    EXPECT_NE(again.output.find("object 'Box.obj' as much as possible until the  limit of 400 polygons"),
              std::string::npos);
    EXPECT_NE(again.output.find("object 'Ball' as much as possible until the  limit of 13,825 polygons"),
              std::string::npos);
    // Texel-driven, the box without maps would have stayed at level 0.
    EXPECT_EQ(reopened[1].at("Box.obj").Levels, 4);
    EXPECT_EQ(reopened[1].at("Box.obj").Polygons, 384);
    EXPECT_EQ(reopened[1].at("Ball").Levels, 2);
    EXPECT_EQ(reopened[1].at("Ball").Polygons, 13824);
}

// "Initialize Object" is no step of its own on the undo list. Edit > Undo
// of "Subdivide Current Object", whose 13,824 polygons the levels were
// built on, gives back the ball's 3,456 polygons and drops those levels,
// saying so, and the Manager shows the estimate again; "Initialize Object"
// then builds the ball's own levels.
TEST_F(KestruneVessunaSubdivisionLevelSeams, UndoingTheEditTheLevelsWereBuiltOnDropsThem)
{
    const std::string divide =
        "click:Mo[u]d[/u]el;usetool:Subdivide Selected;wait:300;click:Subdivide Current Object;wait:800;";
    const TRun run = Script(divide + kManager + Expand("Ball") + "mesh;" + kInitializeObject + "subd;mesh;" +
                            EditMenu("[u]U[/u]ndo", 1500) + "subd;mesh;report;" + kInitializeObject +
                            "subd;report;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output);
    ExpectEveryClickFound(run);
    const auto subds = SubDs(run.output);
    const std::vector<TMesh> mesh = Meshes(run.output);
    const std::vector<TReport> reports = ReadReports(run.output);
    ASSERT_EQ(subds.size(), 3u);
    ASSERT_EQ(mesh.size(), 3u);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(mesh[0].Undo, 1) << "the subdivision";
    EXPECT_EQ(mesh[1].Undo, mesh[0].Undo) << "no step for the levels";
    EXPECT_EQ(subds[0].at("Ball").Levels, 4);
    EXPECT_EQ(subds[0].at("Ball").Polygons, 884736);

    EXPECT_EQ(mesh[2].Undo, 0);
    EXPECT_NE(reports[0].Objects.find("[Ball]{3456}"), std::string::npos) << reports[0].Objects;
    EXPECT_EQ(subds[1].at("Ball").Levels, 0);
    EXPECT_TRUE(HasMessage(reports[0], "Please re-initialize the object 'Ball'"));
    EXPECT_TRUE(HasRow(reports[0], "Estimated Poly Count - 884,736")) << reports[0].TreeRows;

    EXPECT_EQ(subds[2].at("Ball").Levels, 5);
    EXPECT_EQ(subds[2].at("Ball").Polygons, 884736);
    EXPECT_TRUE(HasRow(reports[1], "Actual Poly Count - 884,736")) << reports[1].TreeRows;
    EXPECT_TRUE(ObjectDrawn(reports[1]));
}
