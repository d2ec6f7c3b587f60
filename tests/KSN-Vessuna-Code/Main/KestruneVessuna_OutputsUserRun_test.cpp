// A new user taking work out of the real program and back in: the project
// saved where something else already stands, and the outputs of File >
// Export written there. What cannot be written is named in the message
// panel with the reason, and nothing that stood there is harmed.
#include "KestruneVessuna_Run.h"

namespace {

// The message panel's text of the run's last report: the panel wraps a
// message over lines that end with a blank.
std::string Panel(const TScriptRun& run)
{
    std::string panel;
    if (!run.Reports.empty())
        for (const std::string& line : run.Reports.back().Messages) panel += line;
    return panel;
}

// The names of the files and folders in a folder, sorted.
std::vector<std::string> NamesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class KestruneVessunaOutputsUserRun : public KestruneVessunaOutRun {};

} // namespace

// Save As onto a folder named like the project (typed with its extension, or
// without it, where the dialog adds it): the whole project was written beside
// the folder, the rename failed, and the panel said only "Error saving the
// project". Now the reason is named, nothing is written, and the folder and
// what it holds stay as they were.
TEST_F(KestruneVessunaOutputsUserRun, ASaveOntoAFolderNamesTheFolderAndLeavesItAlone)
{
    const fs::path folder = root / "out" / "Scene.Kestrune";
    fs::create_directories(folder);
    std::ofstream(folder / "notes.txt") << "kept\n";
    for (const std::string& typed : {folder.string(), (root / "out" / "Scene").string()}) {
        SCOPED_TRACE(typed);
        const TScriptRun run = Steps({"f:" + typed, "c:378", "wait:800", "report"});
        SCOPED_TRACE(run.Run.output);
        ASSERT_EQ(run.Run.status, 0);
        const std::string panel = Panel(run);
        EXPECT_NE(panel.find("Cannot save to " + folder.string() + ": Is a directory."), std::string::npos) << panel;
        EXPECT_NE(panel.find("Error saving the project"), std::string::npos) << panel;
        EXPECT_EQ(panel.find("Saved the project"), std::string::npos) << panel;
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(ReadAll(folder / "notes.txt"), "kept\n");
        EXPECT_EQ(NamesIn(root / "out"), std::vector<std::string>{"Scene.Kestrune"}) << "no file left beside it";
    }
}

// File > Export > "Sculpted Prim" to a name whose extension is no picture
// type: nothing was written and the panel said "Cannot create the file" of a
// folder that takes files. Such a name now gets the current type's extension
// (PNG), as a name typed without one does and as an exported map's does; a
// picture type typed is kept.
TEST_F(KestruneVessunaOutputsUserRun, ASculptedPrimNamedWithoutAPictureTypeIsWrittenAsPng)
{
    const struct {
        const char* Typed;
        const char* Written;
    } cases[] = {{"Prim.xyz", "Prim.PNG"}, {"Prim", "Prim.PNG"}, {"Prim.bmp", "Prim.bmp"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        fs::remove_all(root / "out");
        fs::create_directories(root / "out");
        const TScriptRun run = Steps({"click:[u]F[/u]ile", "click:[u]E[/u]xport...", "click:Sculpted Prim",
                                      "f:" + Out(c.Typed), "click:Ok", "wait:800", "report"});
        SCOPED_TRACE(run.Run.output);
        ASSERT_EQ(run.Run.status, 0);
        ExpectEveryClickFound(run.Run);
        EXPECT_EQ(Panel(run).find("Cannot create the file"), std::string::npos) << Panel(run);
        EXPECT_EQ(NamesIn(root / "out"), std::vector<std::string>{c.Written});
        // 64 x 64 pixels, each of the 32 x 32 samples repeated.
        const fs::path written = root / "out" / c.Written;
        EXPECT_TRUE(fs::exists(written) && fs::file_size(written) > 100u);
    }
}

// A preset stored from a box selection and taken out as a selection set, then
// read back through File > Import. Merged ("Merge Set" ticked), the set came
// in without an undo step: Edit > Undo took back the stored preset before it
// and left the set's. Now the read is one step that Undo takes out and Redo
// puts back. Replacing ("Merge Set" unticked) deletes the stored preset that
// the steps before named, whose Undo then announced itself and changed
// nothing: the undo and redo lists are emptied, as when morphs are replaced.
TEST_F(KestruneVessunaOutputsUserRun, ASelectionSetReadBackIsOneStepOrClearsTheStepsItsReplacingBreaks)
{
    const std::string set = Out("Preset.SelSet");
    const std::string store = "toolbutton:Box Select;vp:-0.3,0.3;vm:-0.1,0.1;vm:0.1,-0.1;vr:0.1,-0.1;wait:300;"
                              "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:400;"
                              "click:Create Selection Preset...;wait:300;k:P1;click:Ok;wait:300;";
    const std::string undo = "click:[u]E[/u]dit;wait:300;click:[u]U[/u]ndo;wait:500;";
    const std::string redo = "click:[u]E[/u]dit;wait:300;click:[u]R[/u]edo;wait:500;";
    const std::string read = "f:" + set + ";click:[u]F[/u]ile;click:[u]I[/u]mport...;wait:300;";
    const std::string exportSet = "click:[u]F[/u]ile;click:[u]E[/u]xport...;click:Selection Set;f:" + set +
                                  ";click:Ok;wait:300;";
    struct TCase {
        const char* Name;
        const char* Choice;                   // the import window's steps before Ok
        std::vector<std::string> Rows;        // the Selections folder after each report
        std::vector<std::string> Steps;       // "undo redo" after each report
    } const cases[] = {
        {"merged", "", {"[1:P1] [1:P1 (1)] [0", "[1:P1] [0", "[1:P1] [1:P1 (1)] [0"}, {"3 0", "2 1", "3 0"}},
        {"replacing", "click:Merge Set;", {"[1:P1] [0", "[1:P1] [0", "[1:P1] [0"}, {"0 0", "0 0", "0 0"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TScriptRun run = ReadScriptRun(Script(store + exportSet + "mesh;" + read + c.Choice +
                                                    "click:Ok;wait:500;mesh;report;" + undo + "mesh;report;" + redo +
                                                    "mesh;report;quit"));
        SCOPED_TRACE(run.Run.output);
        ASSERT_EQ(run.Run.status, 0);
        ExpectEveryClickFound(run.Run);
        const std::vector<std::string> steps = UndoRedo(run.Run.output);
        ASSERT_EQ(steps.size(), 4u);
        EXPECT_EQ(steps[0], "2 0") << "the box selection and the stored preset";
        ASSERT_EQ(run.Reports.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            const std::string& rows = run.Reports[i].TreeRows;
            EXPECT_NE(rows.find("[0:Selections] " + c.Rows[i] + ":Morphs]"), std::string::npos) << i << ": " << rows;
            EXPECT_EQ(steps[i + 1], c.Steps[i]) << i;
        }
    }
}
