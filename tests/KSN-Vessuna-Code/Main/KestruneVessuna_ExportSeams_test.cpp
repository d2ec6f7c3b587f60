// Files that leave the real program and come back, and files that are not
// what their names promise, driven at window pixels: the Maps tab's menu,
// File > Import and File > Export.
#include "KestruneVessuna_Run.h"

#include <algorithm>

namespace {

class ExportSeamsRun : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        fs::create_directories(root / "out");
    }

    TScriptRun Steps(const std::vector<std::string>& steps)
    {
        std::string script;
        for (const std::string& s : steps) script += s + ";";
        return ReadScriptRun(Script(script + "quit"));
    }

    std::string Path(const char* name) const { return (root / "out" / name).string(); }
};

// The newest message of a report, its wrapped lines joined, without blanks
// (the panel wraps long paths at any blank).
std::string Newest(const TReport& report)
{
    std::string text;
    for (size_t i = 0; i < report.Messages.size(); ++i) {
        const std::string& line = report.Messages[i];
        if (i > 0 && line.rfind("[b]>[/b] ", 0) == 0) break;
        text += line;
    }
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

std::string WithoutBlanks(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// The first map's thumbnail at the top left of the Maps tab, and the slot
// beside it where a second map shows.
const std::string kFirstMap = "828,105", kSecondMap = "920,105";
const std::vector<std::string> kMapMenu = {"click:Maps", "P:" + kFirstMap, "R:" + kFirstMap};

bool IsWhite(const TPixel& p) { return p.Rgb[0] == 255 && p.Rgb[1] == 255 && p.Rgb[2] == 255; }

} // namespace

// A file named .png that is no picture, or a folder named so, chosen in the
// Maps tab's Import, adds no map and says "Error loading the image" with its
// path; the ball's map exported as PNG comes back in as a second map. An OBJ
// whose material names a texture file that is no picture comes in with the
// same warning.
TEST_F(ExportSeamsRun, AnImageFileThatIsNoPictureIsNamedInAWarning)
{
    const std::string notPicture = Path("notes.png"), folder = Path("folder.png"), exported = Path("ball.png");
    std::ofstream(notPicture) << "these are notes, not a picture\n";
    fs::create_directories(folder);
    const fs::path model = root / "out" / "Quad.obj";
    std::ofstream(root / "out" / "Quad.mtl") << "newmtl skin\nmap_Kd notes.png\n";
    std::ofstream(model) << "mtllib Quad.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                            "usemtl skin\nf 1/1 2/2 3/3 4/4\n";

    std::vector<std::string> steps = {"click:[u]F[/u]ile", "click:[u]E[/u]xport...", "click:Image Maps",
                                      "f:" + exported, "click:Ok", "click:Maps", "px:" + kFirstMap};
    for (const std::string& file : {notPicture, folder, exported}) {
        steps.insert(steps.end(), kMapMenu.begin(), kMapMenu.end());
        for (const std::string& s : {"f:" + file, std::string("click:[u]I[/u]mport..."), std::string("report"),
                                     "px:" + kSecondMap})
            steps.push_back(s);
    }
    for (const std::string& s : {"f:" + model.string(), std::string("c:404"), std::string("click:Ok"),
                                 std::string("report")})
        steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    for (const std::string& click : LinesAfter(run.Run.output, "KSN_TEST_CLICK "))
        EXPECT_EQ(click.find(" none"), std::string::npos) << click;

    ASSERT_TRUE(fs::is_regular_file(exported));
    ASSERT_EQ(run.Pixels.size(), 4u);
    EXPECT_TRUE(IsWhite(run.Pixels[0])) << "the ball's map stands first in the Maps tab";
    EXPECT_FALSE(IsWhite(run.Pixels[1])) << "the notes added no map";
    EXPECT_FALSE(IsWhite(run.Pixels[2])) << "the folder added no map";
    EXPECT_TRUE(IsWhite(run.Pixels[3])) << "the exported PNG came back as a second map";

    ASSERT_EQ(run.Reports.size(), 4u);
    EXPECT_EQ(Newest(run.Reports[0]), WithoutBlanks("[b]>[/b] Error loading the image " + notPicture));
    EXPECT_EQ(Newest(run.Reports[1]), WithoutBlanks("[b]>[/b] Error loading the image " + folder));
    EXPECT_EQ(Newest(run.Reports[2]).find("Errorloading"), std::string::npos) << Newest(run.Reports[2]);
    EXPECT_EQ(run.Reports[3].Objects, " [Ball]{3456} [Quad.obj]{1}");
    std::string panel;
    for (const std::string& line : run.Reports[3].Messages) panel += line;
    EXPECT_NE(WithoutBlanks(panel).find(WithoutBlanks("Error loading the image " + notPicture)), std::string::npos);
}
