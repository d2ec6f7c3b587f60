// Figures written from a figure that was itself written by the program,
// read back in a later session, driven at window pixels: the sculpt of a
// figure read again and sculpted further, a figure written outside its
// Runtime folder without a new OBJ, and a "New Character" figure from the
// CR2 Export Wizard.
#include "KestruneVessuna_Run.h"
#include "KestruneVessuna_TestFiles.h"

#include <cmath>

namespace {

// The largest distance between two shapes' same vertices; infinite when
// they differ in size.
double Farthest(const std::vector<std::array<double, 3>>& a, const std::vector<std::array<double, 3>>& b)
{
    if (a.size() != b.size() || a.empty()) return INFINITY;
    double most = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t k = 0; k < 3; ++k) most = std::max(most, std::abs(a[i][k] - b[i][k]));
    return most;
}

class KestruneVessunaFigureReexportSeams : public KestruneVessunaMorphedFigureRun {};

} // namespace

// A figure sculpted and written beside itself, imported again from that
// copy, sculpted once more over the same places and written again: the copy
// of the copy reads back in the shape it was written in. Its "Default
// Morph" targets held only the second session's moves wherever both
// sessions had moved (the target of that name was refilled with the
// object's own morph alone, while the figure's morph read from the copy
// drives the same dial), so the first sculpt was lost there.
TEST_F(KestruneVessunaFigureReexportSeams, AFigureSculptedAgainKeepsEverySessionsMoves)
{
    const fs::path first = Figure.parent_path() / "first.cr2", second = Figure.parent_path() / "second.cr2";
    const TScriptRun one = Steps(Join(Join(ImportFigure(Figure), SculptChest()), ExportFigure(first)));
    SCOPED_TRACE(one.Run.output);
    ASSERT_EQ(one.Run.status, 0);
    ExpectEveryClickFound(one.Run);
    ASSERT_TRUE(fs::exists(first));
    auto firstDeltas = Deltas(first);
    ASSERT_FALSE(firstDeltas["chest:1"].empty());

    std::vector<std::string> steps = Join(ImportFigure(first), SculptChest());
    steps.push_back("screen");
    const TScriptRun two = Steps(Join(steps, ExportFigure(second)));
    SCOPED_TRACE(two.Run.output);
    ASSERT_EQ(two.Run.status, 0);
    ExpectEveryClickFound(two.Run);
    ASSERT_TRUE(fs::exists(second));
    const auto sculpted = ScreenShape(two.Run.output);
    ASSERT_EQ(sculpted.size(), size_t(2 * kPartVertices));
    EXPECT_EQ(Occurrences(second, "targetGeom Default Morph\n"), 1) << "the chest's, refilled in place";
    auto secondDeltas = Deltas(second);
    for (const auto& [local, d] : firstDeltas["chest:1"])
        EXPECT_TRUE(secondDeltas["chest:1"].count(local)) << local << " lost its first move";

    const TScriptRun back = Steps(Join(ImportFigure(second), {"screen", "morphs"}));
    SCOPED_TRACE(back.Run.output);
    ASSERT_EQ(back.Run.status, 0);
    EXPECT_FALSE(back.Says("out of sync"));
    const auto readBack = ScreenShape(back.Run.output);
    EXPECT_LT(Farthest(readBack, sculpted), 1e-4) << "the copy of the copy shows what was written";
    // And the sculpt is there at all: the first session's stroke moved the figure.
    std::vector<std::array<double, 3>> base;
    for (const auto& v : Vertices(Geometry)) base.push_back(v);
    EXPECT_GT(Farthest(readBack, base), 1e-3);
}

// A figure written outside any Runtime folder with "Create New OBJ file"
// off names its OBJ by its path: the ":Runtime:" line it kept is looked for
// beside the written figure, so a later session could not find the
// geometry. Read back in a new session it comes in with its sculpt, asking
// for nothing; written beside itself it keeps the line as it was.
TEST_F(KestruneVessunaFigureReexportSeams, AFigureWrittenAwayFromItsLibraryFindsItsObjInANewSession)
{
    const fs::path away = root / "out" / "away.cr2", beside = Figure.parent_path() / "beside.cr2";
    std::vector<std::string> steps = Join(Join(ImportFigure(Figure), SculptChest()), {"screen"});
    steps = Join(Join(steps, ExportFigure(away)), ExportFigure(beside));
    const TScriptRun out = Steps(steps);
    SCOPED_TRACE(out.Run.output);
    ASSERT_EQ(out.Run.status, 0);
    ExpectEveryClickFound(out.Run);
    const auto sculpted = ScreenShape(out.Run.output);
    ASSERT_TRUE(fs::exists(away));
    ASSERT_TRUE(fs::exists(beside));
    EXPECT_EQ(Occurrences(away, "\tfigureResFile " + Geometry.string() + "\n"), 1);
    EXPECT_EQ(Occurrences(beside, "\tfigureResFile :Runtime:Geometries:fig:fig.obj\n"), 1);

    // A new session with a home of its own: no search path from the first.
    fs::remove_all(root / "home");
    fs::create_directories(root / "home");
    const TScriptRun back = Steps(Join(ImportFigure(away), {"screen", "report"}));
    SCOPED_TRACE(back.Run.output);
    ASSERT_EQ(back.Run.status, 0);
    EXPECT_FALSE(back.Says("cannot be found")) << "nothing is asked for";
    ASSERT_FALSE(back.Reports.empty());
    EXPECT_NE(back.Reports.back().Objects.find("away.cr2"), std::string::npos) << back.Reports.back().Objects;
    EXPECT_LT(Farthest(ScreenShape(back.Run.output), sculpted), 1e-4) << "the figure comes in with its sculpt";
}

// The CR2 Export Wizard's "New Character" (then Ok in the export window it
// set up): the new OBJ holds the sculpted
// shape, the figure names it, and every dial and target of the sculpted
// morph stands at 0, so the sculpt shows once, from the OBJ, until the
// dial is turned.
TEST_F(KestruneVessunaFigureReexportSeams, ANewCharacterHoldsItsSculptInItsObjWithItsDialsAtZero)
{
    const fs::path written = Figure.parent_path() / "character.cr2";
    const fs::path newObj = Geometry.parent_path() / "character.obj";
    std::vector<std::string> steps = Join(Join(ImportFigure(Figure), SculptChest()), {"screen"});
    steps = Join(steps, kOpenExport);
    for (const std::string& s : {std::string("click:CR2 File"), std::string("click:CR2 Export Wizard"),
                                 std::string("c:145"), std::string("wait:300"),
                                 std::string("widget:Create New OBJ file"),
                                 std::string("widget:Auto-adjust joint parameters"), "f:" + written.string(),
                                 "f:" + newObj.string(), std::string("click:Ok"), std::string("wait:300")})
        steps.push_back(s);
    const TScriptRun out = Steps(steps);
    SCOPED_TRACE(out.Run.output);
    ASSERT_EQ(out.Run.status, 0);
    ExpectEveryClickFound(out.Run);
    // The choice set the export window's options; its Ok wrote the figure.
    EXPECT_EQ(LinesAfter(out.Run.output, "KSN_TEST_WIDGET Create New OBJ file "), std::vector<std::string>{"1 1 1"});
    EXPECT_EQ(LinesAfter(out.Run.output, "KSN_TEST_WIDGET Auto-adjust joint parameters "),
              std::vector<std::string>{"1 1 1"});
    ASSERT_TRUE(fs::exists(written));
    ASSERT_TRUE(fs::exists(newObj));
    EXPECT_EQ(Occurrences(written, "\tfigureResFile :Runtime:Geometries:fig:character.obj\n"), 1);

    const auto sculpted = ScreenShape(out.Run.output);
    const auto obj = Vertices(newObj);
    ASSERT_EQ(obj.size(), sculpted.size());
    EXPECT_LT(Farthest(obj, sculpted), 1e-4) << "the new OBJ is the shape in the viewport";
    std::vector<std::array<double, 3>> base;
    for (const auto& v : Vertices(Geometry)) base.push_back(v);
    EXPECT_GT(Farthest(obj, base), 1e-3);

    // One dial on BODY and the chest's target, each at 0.
    const std::string text = ReadAll(written);
    int blocks = 0;
    for (const char* head : {"valueParm Default Morph\n", "targetGeom Default Morph\n"})
        for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
            ++blocks;
            const std::string block = text.substr(at, text.find("interpStyleLocked", at) - at);
            EXPECT_NE(block.find("\tinitValue 0\n"), std::string::npos) << block;
            EXPECT_NE(block.find("\tstatic 0\n"), std::string::npos) << block;
            EXPECT_NE(block.find("\tk 0 0\n"), std::string::npos) << block;
        }
    EXPECT_EQ(blocks, 2);
}
