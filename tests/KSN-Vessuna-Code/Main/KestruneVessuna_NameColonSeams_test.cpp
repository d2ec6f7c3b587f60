// Material and polygon-group names with ':' parts, as figure files and their
// OBJ files write them, in the real program: imported, saved, reopened from
// the project file and written out again as a figure.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaNameColonSeams : public KestruneVessunaFigureRun {
protected:
    void SetUp() override
    {
        KestruneVessunaFigureRun::SetUp();
        Rename(Geometry, "usemtl skin\n", "usemtl skin:face\n");
        Rename(Figure, "\tmaterial skin\n", "\tmaterial skin:face\n");
        // A plain OBJ whose group names differ only in ':' and '_'.
        Parts = root / "parts.obj";
        std::ofstream(Parts, std::ios::binary) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nusemtl cloth:red\n"
                                                  "g left:arm\nf 1 2 3\ng left_arm\nf 1 3 4\n";
        Project = root / "out" / "names.Kestrune";
    }

    static void Rename(const fs::path& file, const std::string& from, const std::string& to)
    {
        std::string text = ReadAll(file);
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << file;
        text.replace(at, from.size(), to);
        std::ofstream(file, std::ios::binary) << text;
    }

    TScriptRun Session(const std::vector<std::string>& steps, const std::string& arguments = "")
    {
        std::string script;
        for (const std::string& s : steps) script += s + ";";
        return ReadScriptRun(Script(script + "quit", arguments));
    }

    fs::path Parts, Project;
};

} // namespace

// The names read from the files are what the Manager lists before saving,
// after reopening the saved project, and after saving that again; the
// figure written from the reopened project finds its material "skin:face"
// by name. Reopened, the names had become "left_arm", "cloth_red" and
// "skin_face": the two groups then shared a name, and the figure's material
// was reported as having no match, its colour and maps left unwritten.
TEST_F(KestruneVessunaNameColonSeams, NamesWithColonsComeBackFromTheProjectFile)
{
    const std::string groups = "Ball [default:3456:0] other:0|parts.obj [left:arm:1:0] [left_arm:1:0] other:0|"
                               "fig.cr2 [hip:400:0] [chest:400:0] other:0";
    const std::string materials = "Ball [Default:3456:0] other:0|parts.obj [cloth:red:2:0] other:0|"
                                  "fig.cr2 [skin:face:800:0] other:0";
    auto listed = [](const TScriptRun& run, const char* key) {
        std::string all;
        for (const std::string& line : LinesAfter(run.Run.output, key)) all += (all.empty() ? "" : "|") + line;
        return all;
    };

    const TScriptRun first = Session(Join({"f:" + Parts.string(), "c:404", "click:Ok", "wait:300"},
                                          Join(ImportFigure(Figure), {"groups", "f:" + Project.string(), "c:378",
                                                                      "wait:500"})));
    SCOPED_TRACE(first.Run.output);
    ASSERT_EQ(first.Run.status, 0);
    ExpectEveryClickFound(first.Run);
    EXPECT_EQ(listed(first, "KSN_TEST_GROUPS "), groups);
    EXPECT_EQ(listed(first, "KSN_TEST_MATERIALS "), materials);
    ASSERT_TRUE(fs::exists(Project));

    const fs::path copy = root / "out" / "copy.cr2";
    const TScriptRun back =
        Session(Join(Join({"wait:300", "groups", "f:" + Project.string(), "c:378", "wait:500"}, ExportFigure(copy)),
                     {"report"}),
                "'" + Project.string() + "'");
    SCOPED_TRACE(back.Run.output);
    ASSERT_EQ(back.Run.status, 0);
    ExpectEveryClickFound(back.Run);
    EXPECT_EQ(listed(back, "KSN_TEST_GROUPS "), groups);
    EXPECT_EQ(listed(back, "KSN_TEST_MATERIALS "), materials);
    ASSERT_FALSE(back.Reports.empty());
    std::string panel;   // the message panel wraps its lines; joined, they read as written
    for (const std::string& line : back.Reports.back().Messages) panel += line;
    EXPECT_EQ(panel.find("Cannot find a match"), std::string::npos) << panel;
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(Occurrences(copy, "\tmaterial skin:face\n"), 1);

    const TScriptRun again = Session({"wait:300", "groups"}, "'" + Project.string() + "'");
    SCOPED_TRACE(again.Run.output);
    ASSERT_EQ(again.Run.status, 0);
    EXPECT_EQ(listed(again, "KSN_TEST_GROUPS "), groups) << "saved again from the reopened project";
    EXPECT_EQ(listed(again, "KSN_TEST_MATERIALS "), materials);
}

// Groups named "../x" and "a/b" (as an OBJ file's "g" lines may give them)
// written through File > Export > "OBJ File" with "Export groups as separate
// files": each group's file lands in the chosen folder, its name's folder
// separators as '_'. "a/b" had asked for a file in a folder "Parts_a" that
// does not exist, failing the export; "../x" for one beside the chosen folder.
TEST_F(KestruneVessunaNameColonSeams, GroupFilesStayInTheChosenFolder)
{
    const fs::path odd = root / "odd.obj";
    std::ofstream(odd, std::ios::binary) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                            "g ../x\nf 1 2 3\ng a/b\nf 1 3 4\ng left:arm\nf 2 3 4\n";
    const fs::path chosen = root / "exp" / "sub";
    fs::create_directories(chosen);
    const std::vector<std::string> openExport = {"click:[u]F[/u]ile", "click:[u]E[/u]xport..."};
    const TScriptRun run = Session(
        Join(Join({"f:" + odd.string(), "c:404", "click:Ok", "wait:300"}, openExport),
             {"click:OBJ File", "click:Export groups as separate files", "click:Export changed groups only",
              "widget:Export groups as separate files", "widget:Export changed groups only",
              "f:" + (chosen / "Parts.obj").string(), "click:Ok", "wait:300"}));
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_WIDGET Export groups as separate files "),
              std::vector<std::string>{"1 1 1"});
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_WIDGET Export changed groups only "),
              std::vector<std::string>{"1 1 0"});
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(chosen)) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Parts.mtl", "Parts_.._x.OBJ", "Parts_a_b.OBJ", "Parts_left.OBJ"}));
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(root / "exp")) beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"sub"});
}

// Paste Material onto "cloth:red", highlighted in the Manager, pastes the
// ball's copied "Default" and leaves the name as it was; it had become
// "cloth_red".
TEST_F(KestruneVessunaNameColonSeams, PasteMaterialKeepsTheTargetsName)
{
    // The Manager's Materials folder, then parts.obj's and the ball's rows in it opened by their expanders.
    const TScriptRun run = Session({"f:" + Parts.string(), "c:404", "click:Ok", "wait:300", "p:873,42", "r:873,42",
                                    "wait:300", "click:Materials@-8,6", "wait:300", "p:807,214", "r:807,214",
                                    "wait:300", "p:807,197", "r:807,197", "wait:300", "click:Default", "wait:300",
                                    "c:355", "click:cloth:red", "wait:300", "c:356", "wait:300", "report", "groups"});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_TRUE(HasMessage(run.Reports[0], "Copied the material \"Default\""));
    EXPECT_TRUE(HasMessage(run.Reports[0], "Pasted the clipboard material into 1 material(s)"));
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_MATERIALS "),
              (std::vector<std::string>{"Ball [Default:3456:0] other:0", "parts.obj [cloth:red:2:1] other:0"}));
}
