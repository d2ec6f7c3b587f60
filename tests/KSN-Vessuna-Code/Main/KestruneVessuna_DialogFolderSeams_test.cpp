// The folders the file dialogs open in, in the running program: a dialog
// answered with a file opens next time in that file's folder, and so do the
// other dialogs that share its folder; a cancelled dialog moves nothing. The
// test hooks print each dialog's request ("KSN_TEST_FILE_REQUEST folder|...")
// and answer it from the script ("f:path"; "f:" cancels).
#include "KestruneVessuna_Run.h"

namespace {

const std::string kExport = "click:[u]F[/u]ile;wait:200;click:[u]E[/u]xport...;wait:300;";
const std::string kImport = "click:[u]F[/u]ile;wait:200;click:[u]I[/u]mport...;wait:300;";

class KestruneVessunaDialogFolderSeams : public KestruneVessunaOutRun {
protected:
    // A folder below the run's "out" folder, made, as the dialogs name it.
    std::string Folder(const char* name) const
    {
        fs::create_directories(root / "out" / name);
        return (root / "out" / name).string() + "/";
    }

    // The folders the file dialogs of a run were asked to open in, in order.
    static std::vector<std::string> DialogFolders(const TRun& run)
    {
        std::vector<std::string> folders;
        for (const std::string& line : LinesAfter(run.output, "KSN_TEST_FILE_REQUEST "))
            folders.push_back(line.substr(0, line.find('|')));
        return folders;
    }

    TRun Walk(const std::string& script)
    {
        const TRun run = Script(script + "quit");
        EXPECT_EQ(run.status, 0) << run.output;
        ExpectEveryClickFound(run);
        return run;
    }
};

} // namespace

// File > Export as "Sculpted Prim" and as "OBJ File" share the export
// folder: each dialog opens where the last export dialog was left, whichever
// of the two it was; a cancelled sculpted-prim dialog leaves the folder as it
// was.
TEST_F(KestruneVessunaDialogFolderSeams, SculptedPrimAndOBJExportsOpenWhereTheLastExportWasLeft)
{
    const std::string a = Folder("a"), b = Folder("b");
    std::string s = kExport + "click:Sculpted Prim;f:" + a + "Ball-Sculpt.png;click:Ok;wait:500;";
    s += kExport + "click:OBJ File;f:" + b + "ball.OBJ;click:Ok;wait:500;";
    s += kExport + "click:Sculpted Prim;f:;click:Ok;wait:500;";
    s += kExport + "click:OBJ File;f:" + b + "again.OBJ;click:Ok;wait:500;";
    const TRun run = Walk(s);
    SCOPED_TRACE(run.output);

    const std::vector<std::string> folders = DialogFolders(run);
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_EQ(folders[0], std::string(KSN_SOURCE_DIR) + "/Objects/") << "the first in the main folder's Objects";
    EXPECT_EQ(folders[1], a) << "the OBJ export where the sculpted prim was saved";
    EXPECT_EQ(folders[2], b) << "the sculpted prim where the OBJ was saved";
    EXPECT_EQ(folders[3], b) << "the cancelled dialog moved nothing";
    for (const std::string& file : {a + "Ball-Sculpt.png", b + "ball.OBJ", b + "again.OBJ"})
        EXPECT_TRUE(fs::exists(file)) << file;
}

// Save As and Open share the projects folder: Open after Save As opens
// where the project was saved, and a cancelled Open leaves it there for the
// next Save As.
TEST_F(KestruneVessunaDialogFolderSeams, ProjectDialogsOpenWhereTheLastProjectDialogWasLeft)
{
    const std::string p = Folder("projects");
    std::string s = "f:" + p + "walk.Kestrune;c:378;wait:1500;";
    s += "f:;c:368;wait:500;";
    s += "f:" + p + "second.Kestrune;c:378;wait:1500;";
    s += "f:" + p + "walk.Kestrune;c:368;wait:2000;";
    const TRun run = Walk(s);
    SCOPED_TRACE(run.output);

    const std::vector<std::string> folders = DialogFolders(run);
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_EQ(folders[0], std::string(KSN_SOURCE_DIR) + "/Projects/");
    EXPECT_EQ(folders[1], p) << "Open where the project was saved";
    EXPECT_EQ(folders[2], p) << "the cancelled Open moved nothing";
    EXPECT_EQ(folders[3], p);
    EXPECT_TRUE(fs::exists(p + "walk.Kestrune"));
    EXPECT_TRUE(fs::exists(p + "second.Kestrune"));
}

// File > Import, the morph-target import and the map import share the
// import folder, the exports the export folder: each dialog opens where the last one of its
// kind was left, whatever the other kind did in between.
TEST_F(KestruneVessunaDialogFolderSeams, ImportAndExportDialogsEachOpenWhereTheirLastOneWasLeft)
{
    const std::string i = Folder("in"), a = Folder("a");
    const std::string objects = std::string(KSN_SOURCE_DIR) + "/Objects/";
    // The ball as the program writes it, to be imported again.
    std::string s = kExport + "click:OBJ File;f:" + i + "ball.OBJ;click:Ok;wait:500;";
    s += kExport + "click:Sculpted Prim;f:" + a + "Ball-Sculpt.png;click:Ok;wait:500;";
    s += "f:" + i + "ball.OBJ;" + kImport + "click:Ok;wait:800;";
    s += "f:;c:372;wait:300;";
    s += "f:;" + kImport;
    s += "f:" + i + "ball.OBJ;c:372;wait:800;";
    s += kExport + "click:OBJ File;f:" + a + "last.OBJ;click:Ok;wait:500;";
    s += "f:" + a + "Ball-Sculpt.png;c:374;wait:500;";
    s += "f:;c:372;wait:300;";
    const TRun run = Walk(s);
    SCOPED_TRACE(run.output);

    const std::vector<std::string> folders = DialogFolders(run);
    const std::vector<std::string> expected = {objects, i, objects, i, i, i, a, i, a};
    EXPECT_EQ(folders, expected) << "export, export, import, cancelled morph target, cancelled import, morph target, "
                                    "export, map import, cancelled morph target";
    for (const std::string& file : {i + "ball.OBJ", a + "Ball-Sculpt.png", a + "last.OBJ"})
        EXPECT_TRUE(fs::exists(file)) << file;
}
