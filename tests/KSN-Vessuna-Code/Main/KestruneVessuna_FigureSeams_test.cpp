// A figure's way out of the real program, driven at window pixels: File >
// Export of a CR2 figure, of its pose files and through the CR2 Export
// Wizard, and what a user meets when the object is no figure.
#include "KestruneVessuna_Run.h"
#include "KestruneVessuna_TestFiles.h"

#include <cmath>

namespace {

const std::vector<std::string> kOpenExport = {"click:[u]F[/u]ile", "click:[u]E[/u]xport..."};

class KestruneVessunaFigureSeams : public KestruneVessunaFigureRun {
protected:
    TScriptRun Steps(const std::vector<std::string>& steps)
    {
        return ReadScriptRun(KestruneVessunaRun::Steps(steps));
    }

    // File > Import of the figure, with its morphs.
    std::vector<std::string> Import() const
    {
        return {"f:" + Figure.string(), "c:404", "click:Import Morphs", "click:Ok"};
    }

    // The CR2 Export Wizard's picture for `title` ("Simple Morph(s)", "Full
    // Body Morph(s)", "New Character"): left of its title, 128 pixels high.
    std::string WizardPicture(const std::string& title)
    {
        std::vector<std::string> steps = Join(Import(), kOpenExport);
        for (const std::string& s :
             {std::string("click:CR2 File"), std::string("click:CR2 Export Wizard"), "node:" + title})
            steps.push_back(s);
        const TScriptRun find = Steps(steps);
        if (!find.Nodes.count(title)) return "";
        const TNodeRect r = find.Nodes.at(title);
        return At(r.x - 128 - 8, r.y + 64);
    }
};

} // namespace

// The export list keeps the row chosen for the figure. With the ball current
// that row is greyed (only figures can be written so), and Ok and the CR2
// Export Wizard leave it alone: no file is asked for and none is written
// (the ball went out as a copy of the figure, after a request to locate "the
// original CR2 file for this character"). Another row opens Ok again.
TEST_F(KestruneVessunaFigureSeams, AFigureRowLeftSelectedExportsNothingForTheBall)
{
    for (const char* row : {"CR2 File", "MOR Injection File"}) {
        SCOPED_TRACE(row);
        const std::string target = Out(row[0] == 'C' ? "ball.CR2" : "ball.PZ2");
        std::vector<std::string> steps = Join(Import(), kOpenExport);
        for (const std::string& s :
             {std::string("click:") + row, std::string("edkey::esc"), std::string("click:Manager"),
              std::string("click:Ball"), std::string("wait:300")})
            steps.push_back(s);
        steps = Join(steps, kOpenExport);
        // No file is offered: a dialog that came up would be cancelled.
        for (const std::string& s : {std::string("widget:") + row, std::string("widget:Ok"), std::string("click:Ok")})
            steps.push_back(s);
        // The wizard's button is there for the CR2 row only.
        if (row[0] == 'C') steps.push_back("click:CR2 Export Wizard");
        for (const std::string& s : {std::string("sleep:300"), std::string("node:Simple Morph(s)"),
                                     std::string("report"), std::string("click:OBJ File"), "f:" + Out("ball.OBJ"),
                                     std::string("click:Ok")})
            steps.push_back(s);
        const TScriptRun run = Steps(steps);
        SCOPED_TRACE(run.Run.output);
        ASSERT_EQ(run.Run.status, 0);
        ExpectEveryClickFound(run.Run);
        ASSERT_FALSE(run.Reports.empty());
        EXPECT_NE(run.Reports[0].Current.find("[Ball]"), std::string::npos);
        // The row and the export window's Ok (the first "Ok" that is shown).
        const std::vector<std::string> rows = LinesAfter(run.Run.output, std::string("KSN_TEST_WIDGET ") + row + " ");
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0], "1 0 0") << "the row is shown greyed";
        const std::vector<std::string> oks = LinesAfter(run.Run.output, "KSN_TEST_WIDGET Ok 1 ");
        ASSERT_FALSE(oks.empty());
        EXPECT_EQ(oks[0], "0 0") << "Ok is greyed";
        const std::vector<std::string> saves = LinesAfter(run.Run.output, "KSN_TEST_FILE_DIALOG: save -> ");
        ASSERT_EQ(saves.size(), 1u);
        EXPECT_EQ(saves[0], Out("ball.OBJ")) << "only the OBJ was asked for";
        EXPECT_FALSE(run.Says("Please locate the original CR2 file"));
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(run.Nodes.count("Simple Morph(s)")) << "the wizard stayed closed";
        EXPECT_TRUE(fs::exists(Out("ball.OBJ"))) << "another row exports again";
    }
}

// A figure with morph targets of its own is sculpted and written through the
// wizard's Full Body Morph(s) into its library folder; the project saved then
// and opened again writes the same figure. Imported again, the written figure
// brings its own targets once each and the sculpted shape.
TEST_F(KestruneVessunaFigureSeams, AWrittenFigureComesBackWithItsMorphsAndTheSculptedShape)
{
    WriteFigureWithMorphs();
    const std::string picture = WizardPicture("Full Body Morph(s)");
    ASSERT_FALSE(picture.empty());
    // Both in the library folder, where the figure names its OBJ as its source does.
    const fs::path written = Figure.parent_path() / "written.cr2", again = Figure.parent_path() / "again.cr2";
    const fs::path project = root / "out" / "Figure project.Kestrune";
    const std::vector<std::string> wizard = {"click:[u]F[/u]ile", "click:[u]E[/u]xport...", "click:CR2 File",
                                             "click:CR2 Export Wizard", "p:" + picture, "r:" + picture};

    std::vector<std::string> first = Import();
    for (const char* s : {"usetool:Bulge Chisel", "vp:0.02,0.55", "vm:0.05,0.54", "vm:0.08,0.53", "vr:0.08,0.53",
                          "mesh"})
        first.push_back(s);
    first = Join(first, wizard);
    for (const std::string& s : {"f:" + written.string(), std::string("click:Ok"), "f:" + project.string(),
                                 std::string("c:378")})
        first.push_back(s);
    const TScriptRun sculpted = Steps(first);
    SCOPED_TRACE(sculpted.Run.output);
    ASSERT_EQ(sculpted.Run.status, 0);
    ExpectEveryClickFound(sculpted.Run);
    const std::vector<TMesh> shape = Meshes(sculpted.Run.output);
    ASSERT_EQ(shape.size(), 1u);
    ASSERT_TRUE(fs::exists(written));
    // The figure's own targets are there as they were, once; the sculpted
    // morph has its dial and a chest target.
    EXPECT_EQ(Occurrences(written, "targetGeom FBM\n"), 2);
    EXPECT_EQ(Occurrences(written, "targetGeom Bulge\n"), 1);
    EXPECT_EQ(Occurrences(written, "valueParm FBM\n"), 1);
    EXPECT_EQ(Occurrences(written, "valueParm Default Morph\n"), 1);
    EXPECT_GT(Deltas(written)["chest:1"].size(), 5u);

    std::string script = "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='";
    for (const std::string& s : wizard) script.append(s).append(";");
    script.append("f:").append(again.string()).append(";click:Ok;quit'");
    const TRun reopened = Run("1280x1024x24", script, "'" + project.string() + "'");
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    EXPECT_EQ(ReadAll(again), ReadAll(written)) << "the reopened project writes the same figure";

    std::vector<std::string> third = {"f:" + written.string(), "c:404", "click:Import Morphs", "click:Ok", "mesh",
                                      "morphs"};
    const TScriptRun back = Steps(third);
    SCOPED_TRACE(back.Run.output);
    ASSERT_EQ(back.Run.status, 0);
    const std::vector<std::string> morphs = LinesAfter(back.Run.output, "KSN_TEST_MORPHS written.cr2 ");
    ASSERT_EQ(morphs.size(), 1u);
    for (const char* name : {"[FBM:", "[Bulge:"}) {
        const size_t at = morphs[0].find(name);
        EXPECT_NE(at, std::string::npos) << name;
        EXPECT_EQ(morphs[0].find(name, at + 1), std::string::npos) << name << " once";
    }
    // The figure's own "Default Morph" and the one read from the file, which
    // carries the sculpted moves.
    const size_t ownDefault = morphs[0].find("[Default Morph:");
    ASSERT_NE(ownDefault, std::string::npos);
    EXPECT_NE(morphs[0].find("[Default Morph:", ownDefault + 1), std::string::npos);
    const std::vector<TMesh> readBack = Meshes(back.Run.output);
    ASSERT_EQ(readBack.size(), 1u);
    EXPECT_NEAR(readBack[0].Positions, shape[0].Positions, 1e-6 * std::abs(shape[0].Positions))
        << "the figure read back shows the sculpted shape";
}

// The text of the first "targetGeom NAME" block of the actor's channels in a
// written figure, up to the next target (or the end).
std::string TargetBlock(const fs::path& path, const std::string& actor, const std::string& name)
{
    const std::string all = ReadAll(path);
    size_t at = all.find("\tactor " + actor + "\n");
    at = at == std::string::npos ? at : all.find("\tactor " + actor + "\n", at + 1);   // its second section
    at = at == std::string::npos ? at : all.find("targetGeom " + name + "\n", at);
    if (at == std::string::npos) return "";
    const size_t end = all.find("targetGeom ", at + 1);
    return all.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// File > Export > "MOR Injection File" of the sculpted figure with its "Name"
// typed as the figure's own morph "Bulge": the name is refused as taken and
// the window stays (the sculpted morph became a second "Bulge", and the
// figure written next held the chest's "Bulge" target filled with the
// sculpted moves, the figure's own target lost). A free name goes on, and
// the figure keeps its target.
TEST_F(KestruneVessunaFigureSeams, AMorNameTakenByTheFiguresOwnMorphIsRefused)
{
    WriteFigureWithMorphs();
    std::vector<std::string> look = Join(Import(), kOpenExport);
    look.push_back("click:MOR Injection File");
    look.push_back("node:Name");
    const TScriptRun found = Steps(look);
    ASSERT_TRUE(found.Nodes.count("Name")) << found.Run.output;
    const TNodeRect name = found.Nodes.at("Name");
    const std::string field = At(name.x + 120, name.y + name.h / 2);
    const std::string picture = WizardPicture("Full Body Morph(s)");
    ASSERT_FALSE(picture.empty());

    std::vector<std::string> steps = Import();
    for (const char* s : {"usetool:Bulge Chisel", "vp:0.02,0.55", "vm:0.05,0.54", "vm:0.08,0.53", "vr:0.08,0.53"})
        steps.push_back(s);
    steps = Join(steps, kOpenExport);
    for (const std::string& s :
         {std::string("click:MOR Injection File"), "p:" + field, "r:" + field, "d:" + field,
          std::string("edkey::back"), std::string("k:Bulge"), "f:" + Out("Pose.PZ2"), std::string("click:Ok"),
          std::string("sleep:300"), std::string("morphs"), std::string("node:MOR Injection File"), "p:" + field,
          "r:" + field, "d:" + field, std::string("edkey::back"), std::string("k:Smile"), std::string("click:Ok"),
          std::string("sleep:300"), std::string("morphs")})
        steps.push_back(s);
    steps = Join(steps, {"click:[u]F[/u]ile", "click:[u]E[/u]xport...", "click:CR2 File", "click:CR2 Export Wizard",
                         "p:" + picture, "r:" + picture, "f:" + Out("fig.CR2"), "click:Ok"});
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    EXPECT_TRUE(run.Says("KSN_TEST_DIALOG: The name \"Bulge\" is already in use. Please choose a unique name."));
    EXPECT_TRUE(Shown(run.Run, "MOR Injection File").visible) << "the window stayed open for another name";
    const std::vector<std::string> morphs = LinesAfter(run.Run.output, "KSN_TEST_MORPHS fig.cr2 ");
    ASSERT_EQ(morphs.size(), 2u);
    EXPECT_NE(morphs[0].find("[Default Morph:100]"), std::string::npos) << "the sculpted morph kept its name";
    EXPECT_NE(morphs[1].find("[Smile:100]"), std::string::npos);
    const std::vector<std::string> saves = LinesAfter(run.Run.output, "KSN_TEST_FILE_DIALOG: save -> ");
    EXPECT_EQ(saves.size(), 2u) << "asked for the pose file once, with the free name";
    EXPECT_NE(ReadAll(Out("Pose.PZ2")).find("name Smile\n"), std::string::npos);

    // The chest keeps the figure's own target; the sculpted one has its own.
    const std::string bulge = TargetBlock(Out("fig.CR2"), "chest:1", "Bulge");
    EXPECT_NE(bulge.find("indexes 2\n"), std::string::npos) << bulge;
    EXPECT_NE(bulge.find("d 100 0 0 0.2\n"), std::string::npos) << bulge;
    EXPECT_NE(bulge.find("d 101 0 0 0.2\n"), std::string::npos) << bulge;
    const std::string smile = TargetBlock(Out("fig.CR2"), "chest:1", "Smile");
    EXPECT_NE(smile.find("numbDeltas " + std::to_string(kPartVertices)), std::string::npos) << smile;
    EXPECT_EQ(Occurrences(Out("fig.CR2"), "targetGeom Bulge\n"), 1);
}
