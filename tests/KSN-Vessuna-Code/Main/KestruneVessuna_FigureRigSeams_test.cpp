// A figure's full-body dials and joints in the real program, driven at
// window pixels: File > Import of a CR2 figure whose dials drive targets in
// two body parts, the joined dial turned up in the Manager, undone, saved
// and opened again; a morph sculpted over both parts written through File >
// Export > "CR2 File" and read back by its name; the re-rig of a figure that
// was only moved in the scene; and a figure whose geometry is missing.
#include "KestruneVessuna_Run.h"

#include <cmath>

namespace {

class KestruneVessunaFigureRigSeams : public KestruneVessunaFigureRun {
protected:
    TScriptRun Steps(const std::vector<std::string>& steps, const std::string& arguments = "")
    {
        std::string script;
        for (const std::string& s : steps) script += s + ";";
        return ReadScriptRun(Script(script + "quit", arguments));
    }

    // File > Import of the figure at `path`, with its morphs.
    static std::vector<std::string> Import(const fs::path& path)
    {
        return {"f:" + path.string(), "c:404", "click:Import Morphs", "click:Ok", "wait:300"};
    }

    // The figure with dials of its own: "Big Smile" drives hip's local 5, 6
    // and 440 by 0.2 and, at half weight, chest's local 0 and 20; "Solo"
    // drives hip's local 7 alone; chest's "Bulge" has no dial. Hip's local
    // 440 and 420 lie on the seam with chest's local 20 and 0.
    void WriteFigureWithDials() const
    {
        auto target = [](const char* name, const std::vector<int>& vertices, const char* dial, const char* weight) {
            std::string t = std::string("\t\ttargetGeom ") + name + "\n\t\t\t{\n\t\t\tname " + name + "\n";
            if (dial) t += std::string("\t\t\tvalueOpDeltaAdd\n\t\t\t\tFigure 1\n\t\t\t\tBODY:1\n\t\t\t\t") + dial + "\n";
            if (weight) t += std::string("\t\t\tdeltaAddDelta ") + weight + "\n";
            t += "\t\t\tindexes " + std::to_string(vertices.size()) + "\n\t\t\tnumbDeltas " +
                 std::to_string(kPartVertices) + "\n\t\t\tdeltas\n\t\t\t\t{\n";
            for (int v : vertices) t += "\t\t\t\td " + std::to_string(v) + " 0 0 0.2\n";
            return t + "\t\t\t\t}\n\t\t\t}\n";
        };
        std::ofstream(Figure, std::ios::binary)
            << "{\nversion\n\t{\n\tnumber 4.01\n\t}\nfigureResFile :Runtime:Geometries:fig:fig.obj\n"
               "actor BODY:1\n\t{\n\tgeometryObj\n\t}\nactor hip:1\n\t{\n\tgeometryObj\n\t}\n"
               "actor chest:1\n\t{\n\tgeometryObj\n\t}\n"
               "actor BODY:1\n\t{\n\tname Body\n\tchannels\n\t\t{\n\t\tvalueParm Big Smile\n\t\t\t{\n"
               "\t\t\tname Big Smile\n\t\t\t}\n\t\t}\n\t}\n"
               "actor hip:1\n\t{\n\tname Hip\n\torigin 0 0.5 0\n\tchannels\n\t\t{\n"
            << target("Big Smile", {5, 6, 440}, "Big Smile", nullptr) << target("Solo", {7}, "Solo", nullptr)
            << "\t\t}\n\t}\nactor chest:1\n\t{\n\tname Chest\n\torigin 0 1.5 0\n\tchannels\n\t\t{\n"
            << target("Bulge", {100, 101}, nullptr, nullptr) << target("Big Smile", {0, 20}, "Big Smile", "0.5")
            << "\t\t}\n\t}\nfigure\n\t{\n\tname Figure 1\n\troot BODY\n\tmaterial skin\n\t\t{\n"
               "\t\tKdColor 1.0000 0.5000 0.2500 1.0\n\t\ttextureMap NO_MAP\n\t\t}\n\t}\n}\n";
    }

    // The mesh report's weighted sum of the positions (KSN_TestHooks: each
    // coordinate i of the current object weighs i % 97 + 1) that z moves of
    // the given global vertices add.
    static double WeightedZ(const std::vector<std::pair<int, double>>& moves)
    {
        double sum = 0.0;
        for (auto [v, z] : moves) sum += z * double((3 * v + 2) % 97 + 1);
        return sum;
    }
};

// The morph names of a "morphs" report line, in order.
std::vector<std::string> MorphNames(const std::string& line)
{
    std::vector<std::string> names;
    for (size_t at = line.find('['); at != std::string::npos; at = line.find('[', at + 1)) {
        const size_t colon = line.rfind(':', line.find(']', at));
        names.push_back(line.substr(at + 1, colon - at - 1));
    }
    return names;
}

} // namespace

// The dial "Big Smile" comes in as one morph in the body's folder (its two
// partial targets gone, "Solo" and "Bulge" as they were). Typed to 100 in
// its Manager row it moves both parts, the seam copies alike and the chest
// at half weight; Edit > Undo and Redo give both shapes back exactly, and
// the project saved then opens with the dial and the shape.
TEST_F(KestruneVessunaFigureRigSeams, AJoinedDialDrivesBothPartsUndoesAndReopens)
{
    WriteFigureWithDials();
    std::vector<std::string> probe = Import(Figure);
    for (const char* s : {"click:Manager", "wait:300", "node:fig.cr2"}) probe.push_back(s);
    const TScriptRun first = Steps(probe);
    ASSERT_EQ(first.Run.status, 0) << first.Run.output;
    // The second "fig.cr2" row is the morph folder; its expander is left of
    // it, and the body's folder opens one row further down.
    TNodeRect folder;
    for (const std::string& line : LinesAfter(first.Run.output, "KSN_TEST_NODE fig.cr2 ")) {
        TNodeRect r;
        if ((std::istringstream(line) >> r.x >> r.y >> r.w >> r.h >> r.visible) && r.visible && r.y > folder.y)
            folder = r;
    }
    ASSERT_GT(folder.y, 0) << first.Run.output;
    const std::string open = "p:" + At(folder.x - 8, folder.y + 6) + ";r:" + At(folder.x - 8, folder.y + 6) +
                             ";wait:300;node:BODY_1";
    std::vector<std::string> expand = probe;
    expand.push_back(open);
    const TScriptRun second = Steps(expand);
    ASSERT_TRUE(second.Nodes.count("BODY_1")) << second.Run.output;
    const TNodeRect body = second.Nodes.at("BODY_1");
    std::vector<std::string> manager = expand;
    for (const std::string& s : {"p:" + At(body.x - 8, body.y + 6), "r:" + At(body.x - 8, body.y + 6),
                                 std::string("wait:300")})
        manager.push_back(s);
    std::vector<std::string> look = manager;
    for (const char* s : {"node:Big Smile", "node:Edit Field", "morphs", "report"}) look.push_back(s);
    const TScriptRun third = Steps(look);
    SCOPED_TRACE(third.Run.output);
    const TNodeRect field = FieldOfRow(third, "Big Smile");
    ASSERT_GT(field.w, 30);
    ASSERT_EQ(third.Reports.size(), 1u);
    EXPECT_NE(third.Reports[0].TreeRows.find("[2:BODY_1] [3:Big Smile] [2:chest_1] [2:hip_1]"), std::string::npos)
        << third.Reports[0].TreeRows;
    const std::vector<std::string> rows = LinesAfter(third.Run.output, "KSN_TEST_MORPHS fig.cr2 ");
    ASSERT_EQ(rows.size(), 1u);
    std::vector<std::string> names = MorphNames(rows[0]);
    for (const char* name : {"Big Smile", "Solo", "Bulge"})
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name << " once";

    const fs::path project = root / "out" / "Dials.Kestrune";
    const int y = field.y + field.h / 2;
    std::vector<std::string> work = manager;
    for (const std::string& s :
         {std::string("mesh"), "p:" + At(field.x + field.w - 20, y), "m:" + At(field.x + 10, y),
          "m:" + At(field.x + 2, y), "r:" + At(field.x + 2, y), std::string("k:100\\r"), std::string("wait:300"),
          std::string("mesh"), std::string("c:148"), std::string("wait:300"), std::string("mesh"),
          std::string("c:149"), std::string("wait:300"), std::string("mesh"), "f:" + project.string(),
          std::string("c:378"), std::string("wait:300")})
        work.push_back(s);
    const TScriptRun run = Steps(work);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 4u);
    // Hip 5, 6 and 440 by 0.2; chest's 20 (global 461) by its half weight,
    // but as the copy of hip's 440 it takes the longer move; chest's 0
    // (global 441) by 0.1, and so does its copy, hip's 420.
    const double expected =
        WeightedZ({{5, 0.2}, {6, 0.2}, {440, 0.2}, {461, 0.2}, {441, 0.1}, {420, 0.1}});
    EXPECT_NEAR(mesh[1].Positions - mesh[0].Positions, expected, 1e-4);
    EXPECT_EQ(UndoRedo(run.Run.output), (std::vector<std::string>{"0 0", "1 0", "0 1", "1 0"}));
    EXPECT_EQ(mesh[2].Positions, mesh[0].Positions) << "undone exactly";
    EXPECT_EQ(mesh[3].Positions, mesh[1].Positions) << "redone exactly";
    ASSERT_TRUE(fs::exists(project));

    const TScriptRun reopened = Steps({"mesh", "morphs"}, "'" + project.string() + "'");
    SCOPED_TRACE(reopened.Run.output);
    const std::vector<TMesh> again = Meshes(reopened.Run.output);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NEAR(again[0].Positions, mesh[1].Positions, 1e-6 * std::abs(mesh[1].Positions));
    const std::vector<std::string> back = LinesAfter(reopened.Run.output, "KSN_TEST_MORPHS fig.cr2 ");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NE(back[0].find("[Big Smile:100]"), std::string::npos) << back[0];
}

// A new morph whose name holds a run of blanks, sculpted with a stroke across
// the seam into both parts, is written through File > Export > "CR2 File"
// beside the figure and imported again: each part's target names the dial
// byte for byte (it was written with one blank, a dial BODY does not have,
// and the figure came back with the morph renamed), and the morph comes back
// once, joined over both parts, with the figure's own dials.
TEST_F(KestruneVessunaFigureRigSeams, AMorphOverTwoPartsIsWrittenAndReadBackByItsName)
{
    WriteFigureWithDials();
    const fs::path written = Figure.parent_path() / "written.cr2";
    std::vector<std::string> steps = Import(Figure);
    for (const std::string& s :
         {std::string("c:208"), std::string("k:Wide  Hips"), std::string("click:Ok"), std::string("wait:300"),
          std::string("usetool:Bulge Chisel"), std::string("vp:-0.38,0.35"), std::string("vm:-0.36,0.30"),
          std::string("vm:-0.34,0.25"), std::string("vm:-0.33,0.20"), std::string("vr:-0.32,0.15"),
          std::string("wait:300"), std::string("click:[u]F[/u]ile"), std::string("click:[u]E[/u]xport..."),
          std::string("click:CR2 File"), "f:" + written.string(), std::string("click:Ok"), std::string("wait:500")})
        steps.push_back(s);
    // The import window keeps "Import Morphs" as it was left.
    for (const std::string& s : {"f:" + written.string(), std::string("c:404"), std::string("click:Ok"),
                                 std::string("wait:300"), std::string("morphs")})
        steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_TRUE(fs::exists(written));

    EXPECT_EQ(Occurrences(written, "valueParm Wide  Hips\n"), 1);
    EXPECT_EQ(Occurrences(written, "targetGeom Wide  Hips\n"), 2) << "one target in each part";
    EXPECT_EQ(Occurrences(written, "\t\t\t\tBODY \n\t\t\t\tWide  Hips\n\t\t\t\tdeltaAddDelta 1.0\n"), 2)
        << "both targets name the dial as it is";
    auto deltas = Deltas(written);
    EXPECT_FALSE(deltas["hip:1"].empty());
    EXPECT_FALSE(deltas["chest:1"].empty());

    const std::vector<std::string> rows = LinesAfter(run.Run.output, "KSN_TEST_MORPHS written.cr2 ");
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<std::string> names = MorphNames(rows[0]);
    for (const char* name : {"Wide  Hips", "Big Smile", "Solo", "Bulge"})
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name << " once";
    EXPECT_EQ(std::count(names.begin(), names.end(), "Wide Hips"), 0);
}

// A figure moved aside with Move Object, its shape untouched, and written
// with "Auto-adjust joint parameters" keeps its joints on its own geometry:
// every joint was moved by the distance the figure was moved in the scene
// (the program had just said there was no deformation to adjust them by).
TEST_F(KestruneVessunaFigureRigSeams, AFigureMovedInTheSceneKeepsItsJointsWhenReRigged)
{
    std::vector<std::string> steps = Import(Figure);
    for (const std::string& s :
         {std::string("usetool:Move Object"), std::string("vp:0.02,0.55"), std::string("vm:0.1,0.55"),
          std::string("vm:0.2,0.55"), std::string("vm:0.3,0.55"), std::string("vr:0.3,0.55"),
          std::string("wait:300"), std::string("views"), std::string("click:[u]F[/u]ile"),
          std::string("click:[u]E[/u]xport..."), std::string("click:CR2 File"),
          std::string("click:Auto-adjust joint parameters"), "f:" + Out("moved.cr2"), std::string("click:Ok"),
          std::string("wait:500")})
        steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TViews> views = ReadViews(run.Run.output);
    ASSERT_EQ(views.size(), 1u);
    ASSERT_TRUE(views[0].Transforms.count("fig.cr2"));
    EXPECT_GT(std::abs(views[0].Transforms.at("fig.cr2")[0]), 0.1f) << "the figure was moved";
    EXPECT_TRUE(run.Says("there are currently no deformations applied to the object"));
    ASSERT_TRUE(fs::exists(Out("moved.cr2")));

    const std::string all = ReadAll(Out("moved.cr2"));
    for (const auto& [actor, joint] : {std::pair<std::string, std::array<double, 3>>{"Hip", {0.0, 0.5, 0.0}},
                                       {"Chest", {0.0, 1.5, 0.0}}}) {
        SCOPED_TRACE(actor);
        const size_t at = all.find("\tname " + actor + "\n\t\torigin ");
        ASSERT_NE(at, std::string::npos) << all;
        std::array<double, 3> origin{};
        std::istringstream(all.substr(all.find("origin ", at) + 7)) >> origin[0] >> origin[1] >> origin[2];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(origin[size_t(k)], joint[size_t(k)], 1e-5) << "axis " << k;
    }
}

// A figure whose geometry file is not where it says: asked whether to find
// it, No adds nothing; Yes and the file chosen brings the figure in with its
// joined dial.
TEST_F(KestruneVessunaFigureRigSeams, AFigureWithoutItsGeometryAsksForItAndAddsNothingWithout)
{
    WriteFigureWithDials();
    const fs::path lost = root / "out" / "lost.cr2", found = root / "out" / "found.obj";
    {
        std::string text = ReadAll(Figure);
        text.replace(text.find("fig:fig.obj"), 11, "fig:lost.obj");
        std::ofstream(lost, std::ios::binary) << text;
    }
    fs::copy_file(Geometry, found);
    std::vector<std::string> steps = {"answer:n"};
    const std::vector<std::string> declined = Import(lost);
    steps.insert(steps.end(), declined.begin(), declined.end());
    steps.push_back("report");
    for (const std::string& s : {"f:" + lost.string(), "f:" + found.string(), std::string("c:404"),
                                 std::string("click:Ok"), std::string("wait:300"), std::string("report"),
                                 std::string("morphs")})
        steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    const std::vector<std::string> asked =
        LinesAfter(run.Run.output, "KSN_TEST_DIALOG: The file 'lost.obj' cannot be found. Do you want to find it now?");
    EXPECT_EQ(asked.size(), 2u);
    ASSERT_EQ(run.Reports.size(), 2u);
    EXPECT_EQ(run.Reports[0].Objects, " [Ball]{3456}");
    EXPECT_EQ(run.Reports[1].Objects, " [Ball]{3456} [lost.cr2]{800}");
    const std::vector<std::string> rows = LinesAfter(run.Run.output, "KSN_TEST_MORPHS lost.cr2 ");
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<std::string> names = MorphNames(rows[0]);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Big Smile"), 1);
}
