// Small seams a user meets in the real program, driven at window pixels:
// files that are empty or no project are named plainly and leave the work
// alone, the viewport the user worked in is current again after the project
// is opened, General Options shows the undo limit in force, and the Manager's
// "Max Polys" caption is not hidden under its gauge.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaLeftoverSeams : public KestruneVessunaRun {
protected:
    // Every message line of the run joined in output order: a wrapped
    // message's lines end in the blank they were broken at, so its words
    // come out whole.
    static std::string MessageText(const std::string& output)
    {
        std::string text;
        for (const std::string& line : LinesAfter(output, "KSN_TEST_MESSAGE ")) text += line;
        return text;
    }

    static std::vector<std::string> OpenWith(const fs::path& path, const char* item)
    {
        return {"f:" + path.string(), "click:[u]F[/u]ile", std::string("click:") + item};
    }

    static int Count(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

} // namespace

// File > Import of an empty figure file and of one that names no geometry,
// then File > Open Project of an empty file, a file of noise and a project
// cut short: each is named with what is wrong with it (not as a figure
// linked to a '' file, nor an empty file as an old project), and the ball
// stays the one object.
TEST_F(KestruneVessunaLeftoverSeams, ABrokenFileIsNamedPlainlyAndTheWorkStays)
{
    const fs::path emptyFigure = root / "empty.cr2", bareFigure = root / "bare.cr2";
    const fs::path emptyProject = root / "empty.Kestrune", noise = root / "noise.Kestrune", cut = root / "cut.Kestrune";
    std::ofstream(emptyFigure, std::ios::binary).flush();
    std::ofstream(bareFigure, std::ios::binary) << "{\nversion\n\t{\n\tnumber 4.01\n\t}\n}\n";
    std::ofstream(emptyProject, std::ios::binary).flush();
    {
        std::ofstream out(noise, std::ios::binary);
        for (unsigned i = 0; i < 3000; ++i) out.put(char((i * 2654435761u) >> 13));
    }
    std::ofstream(cut, std::ios::binary) << "Kestrune Project File\nVersion 4.2.8.0\n------\n{\n\tMirrorX\t1\n";

    std::vector<std::string> steps;
    for (const fs::path& figure : {emptyFigure, bareFigure}) {
        for (const std::string& s : OpenWith(figure, "[u]I[/u]mport...")) steps.push_back(s);
        steps.push_back("click:Ok");
    }
    for (const fs::path& project : {emptyProject, noise, cut})
        for (const std::string& s : OpenWith(project, "[u]O[/u]pen Project")) steps.push_back(s);
    steps.push_back("report");
    const TRun run = Steps(steps);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    const TReport report = ReadReport(run.output);
    ASSERT_TRUE(report.Complete);
    EXPECT_EQ(report.Objects, " [Ball]{3456}") << "nothing added, nothing lost";

    const std::string said = MessageText(run.output);
    EXPECT_NE(said.find("empty.cr2\": the file is empty"), std::string::npos);
    EXPECT_NE(said.find("bare.cr2\": it names no figure geometry"), std::string::npos);
    EXPECT_EQ(said.find("a '' file"), std::string::npos);
    EXPECT_NE(said.find("empty.Kestrune\": the file is empty"), std::string::npos);
    EXPECT_NE(said.find("noise.Kestrune\", line 1: it is not a project file."), std::string::npos);
    EXPECT_EQ(Count(said, "no longer supported"), 1) << "only the file of noise mentions old projects";
    EXPECT_NE(said.find("cut.Kestrune\", line "), std::string::npos);
    EXPECT_NE(said.find("the file ends before its blocks are closed"), std::string::npos);
}

// Four viewports; the Top one is unlocked through its orientation menu and
// clicked, which makes it current, and the project is saved. Opened again,
// the Viewports menu names that viewport as current, not the main one.
TEST_F(KestruneVessunaLeftoverSeams, TheViewportWorkedInIsCurrentAgainAfterOpening)
{
    const std::vector<std::string> four = {"click:[u]V[/u]iewports", "hover:Con[u]f[/u]iguration...",
                                           "click:Four Viewports", "sleep:300"};
    std::vector<std::string> look = four;
    look.push_back("node:Viewport 1");
    const TRun layout = Steps(look);
    const TNodeRect panel = Shown(layout, "Viewport 1");
    ASSERT_GT(panel.w, 100);
    // The panel's centre, well below its title bar.
    const std::string inside = At(panel.x + panel.w / 2, panel.y + panel.h * 2 / 3);

    const fs::path project = root / "Four.Kestrune";
    std::vector<std::string> work = four;
    for (const std::string& s : {std::string("click:Top (Auto)"), std::string("click:Lock"), "p:" + inside,
                                 "r:" + inside, std::string("sleep:300"), std::string("click:[u]V[/u]iewports"),
                                 std::string("node:Current Viewport is [b]Aux 1[/b]")})
        work.push_back(s);
    for (const std::string& s : OpenWith(project, "Save Project [u]A[/u]s...")) work.push_back(s);
    const TRun saved = Steps(work);
    SCOPED_TRACE(saved.output);
    ASSERT_EQ(saved.status, 0);
    ExpectEveryClickFound(saved);
    Shown(saved, "Current Viewport is [b]Aux 1[/b]");
    ASSERT_TRUE(fs::exists(project));

    std::vector<std::string> reopen = OpenWith(project, "[u]O[/u]pen Project");
    for (const char* s : {"sleep:300", "click:[u]V[/u]iewports", "node:Current Viewport is [b]Aux 1[/b]",
                          "node:Current Viewport is [b]Main[/b]"})
        reopen.push_back(s);
    const TRun opened = Steps(reopen);
    SCOPED_TRACE(opened.output);
    ASSERT_EQ(opened.status, 0);
    ExpectEveryClickFound(opened);
    const auto nodes = Nodes(opened.output);
    EXPECT_TRUE(nodes.count("Current Viewport is [b]Aux 1[/b]")) << "the Top viewport is current again";
    EXPECT_FALSE(nodes.count("Current Viewport is [b]Main[/b]"));
}

// File > General Options with the default undo limit of 1024 MB shows
// "1024 MB", the limit in force, not the gauge's top of 256; OK keeps it.
TEST_F(KestruneVessunaLeftoverSeams, GeneralOptionsShowsTheUndoLimitInForce)
{
    const TRun run = Steps({"click:[u]F[/u]ile", "hover:[u]G[/u]eneral Options", "click:[u]G[/u]eneral Options",
                            "node:1024 MB", "node:256 MB", "click:Ok"});
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    ExpectEveryClickFound(run);
    const auto nodes = Nodes(run.output);
    EXPECT_TRUE(nodes.count("1024 MB"));
    EXPECT_FALSE(nodes.count("256 MB"));
    std::ifstream settings(root / "home" / ".KestruneVessuna" / "Kestrune_Vessuna_v4.ini");
    std::string kept = "missing";
    for (std::string line; std::getline(settings, line);)
        if (line.rfind("UndoLimit\t", 0) == 0) kept = line.substr(10);
    EXPECT_EQ(kept, "1024");
}

// Manager tab, the ball's row opened with its arrow: the last column of the
// "Max Polys" caption shows the tree's background, as its first does, not
// the gauge's box drawn over the end of the text.
TEST_F(KestruneVessunaLeftoverSeams, TheMaxPolysCaptionIsNotUnderItsGauge)
{
    const TRun look = Steps({"click:Manager", "node:Ball"});
    const TNodeRect ball = Shown(look, "Ball");
    ASSERT_GT(ball.w, 0);
    const std::string arrow = At(ball.x - 12, ball.y + ball.h / 2);
    const std::vector<std::string> open = {"click:Manager", "p:" + arrow, "r:" + arrow, "sleep:300"};

    std::vector<std::string> find = open;
    find.push_back("node:Max Polys");
    const TRun opened = Steps(find);
    const TNodeRect caption = Shown(opened, "Max Polys");
    ASSERT_GT(caption.w, 8);

    std::vector<std::string> read = open;
    for (int dx : {0, caption.w - 1})
        read.push_back("pxnode:Max Polys@" + std::to_string(dx) + "," + std::to_string(caption.h / 2));
    const TRun run = Steps(read);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    const std::vector<TPixel> pixels = ReadPixels(run.output);
    ASSERT_EQ(pixels.size(), 2u);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pixels[1].Rgb[c], pixels[0].Rgb[c]) << "channel " << c;
}
