// The brush libraries of the running program as a new user meets them, on a
// main folder of the test's own (the program's data, and brush folders
// written for the test): the brush-image pop-up opened from the mode bar, a
// picture picked from it, its texture options clicked and saved with the
// project; "no texture" picked from it, and a damaged picture.
#include "KestruneVessuna_Run.h"

#include <wx/image.h>
#include <wx/init.h>

namespace {

class KestruneVessunaBrushLibrary : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        main = root / "main";
        fs::create_directories(main / "BrushShapes" / "01-Simple");
        fs::create_directories(main / "Images" / "01-Patterns");
        fs::create_directories(root / "out");
        // The main folder is found by the data folder's anchor file.
        fs::create_directory_symlink(fs::path(KSN_SOURCE_DIR) / "Data", main / "Data");
        // The default brush shape the program loads at start.
        fs::copy_file(fs::path(KSN_SOURCE_DIR) / "BrushShapes" / "01-Simple" / "Simple-0001.png",
                      main / "BrushShapes" / "01-Simple" / "Simple-0001.png");
        wxInitializer toolkit;
        wxImage::AddHandler(new wxPNGHandler);
        WritePicture(main / "Images" / "01-Patterns" / "Amber.png", 200, 120, 20);
        std::ofstream(main / "Images" / "01-Patterns" / "Broken.png", std::ios::binary) << "not a picture";
    }

    static void WritePicture(const fs::path& path, unsigned char r, unsigned char g, unsigned char b)
    {
        wxImage image(16, 16);
        image.SetRGB(wxRect(0, 0, 16, 16), r, g, b);
        ASSERT_TRUE(image.SaveFile(path.string(), wxBITMAP_TYPE_PNG));
    }

    // One run of the program started in the test's main folder, so that its
    // brush libraries are the test's folders.
    TScriptRun Steps(const std::vector<std::string>& steps)
    {
        std::string script;
        for (const std::string& s : steps) script += s + ";";
        return ReadScriptRun(Script(script + "quit", "",
                                 main.string()));
    }

    // The mode bar's foot holds three 32-pixel squares, from the top: the
    // brush-shape button, the brush-image button and the colour swatch.
    std::vector<TNodeRect> FootButtons()
    {
        const TScriptRun look = Steps({"modebar"});
        std::vector<TNodeRect> squares;
        for (const std::string& line : LinesAfter(look.Run.output, "KSN_TEST_MODENODE ")) {
            TNodeRect r;
            if ((std::istringstream(line) >> r.x >> r.y >> r.w >> r.h) && r.w == 32 && r.h == 32) squares.push_back(r);
        }
        std::sort(squares.begin(), squares.end(), [](const TNodeRect& a, const TNodeRect& b) { return a.y < b.y; });
        EXPECT_EQ(squares.size(), 3u) << look.Run.output;
        return squares;
    }

    // Every thumbnail a "brushthumbs" step reported, by entry name (the last
    // report wins).
    static std::map<std::string, TNodeRect> Thumbnails(const std::string& output)
    {
        std::map<std::string, TNodeRect> thumbs;
        for (const std::string& line : LinesAfter(output, "KSN_TEST_BRUSHTHUMB ")) {
            // The name may hold blanks: the four numbers end the line.
            size_t cut = line.size();
            for (int i = 0; i < 4 && cut != std::string::npos && cut > 0; ++i) cut = line.rfind(' ', cut - 1);
            if (cut == std::string::npos) continue;
            TNodeRect r;
            if (std::istringstream(line.substr(cut)) >> r.x >> r.y >> r.w >> r.h) thumbs[line.substr(0, cut)] = r;
        }
        return thumbs;
    }

    static std::string Click(const std::string& at) { return "p:" + at + ";r:" + at + ";sleep:200"; }

    // The steps that open the brush-image pop-up with its Patterns folder
    // open, and where its thumbnails then stand.
    std::vector<std::string> OpenPatterns(std::map<std::string, TNodeRect>& thumbs)
    {
        const std::vector<TNodeRect> foot = FootButtons();
        if (foot.size() != 3) return {};
        imageButton = foot[1];
        std::vector<std::string> steps{Click(imageButton.Centre()), "click:Patterns", "sleep:200"};
        std::vector<std::string> look = steps;
        look.push_back("brushthumbs");
        const TScriptRun run = Steps(look);
        thumbs = Thumbnails(run.Run.output);
        EXPECT_TRUE(thumbs.count("Amber") && thumbs.count("___NoTexture")) << run.Run.output;
        return steps;
    }

    fs::path main;
    TNodeRect imageButton;
};

} // namespace

// A picture picked from the brush-image pop-up, which then shows its
// texture options enabled: a click on "Flip Texture Horizontally" flips the
// brush image and is saved with the project, two clicks on "Flip Texture
// Vertically" leave it off, and a click on the caption of "Tile Brush Image"
// turns tiling off. The boxes used to flip on the screen only: the project
// kept its settings and saved them unchanged.
TEST_F(KestruneVessunaBrushLibrary, TheTextureOptionsChangeTheProjectAndAreSaved)
{
    std::map<std::string, TNodeRect> thumbs;
    std::vector<std::string> steps = OpenPatterns(thumbs);
    ASSERT_FALSE(steps.empty());
    ASSERT_TRUE(thumbs.count("Amber"));
    const fs::path project = root / "out" / "Flipped.Kestrune";
    for (const std::string& s :
         {Click(thumbs["Amber"].Centre()), Click(imageButton.Centre()), std::string("click:Flip Texture Horizontally"),
          std::string("click:Flip Texture Vertically"), std::string("click:Flip Texture Vertically"),
          std::string("click:Tile Brush Image@8,7"), std::string("sleep:200"),
          std::string("widget:Flip Texture Horizontally"), std::string("widget:Tile Brush Image"),
          "f:" + project.string(), std::string("c:378"), std::string("sleep:500")})
        steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    // "visible enabled checked"
    EXPECT_TRUE(run.Says("KSN_TEST_WIDGET Flip Texture Horizontally 1 1 1"));
    EXPECT_TRUE(run.Says("KSN_TEST_WIDGET Tile Brush Image 1 1 0"));
    ASSERT_TRUE(fs::exists(project));
    const std::string saved = ReadAll(project);
    EXPECT_NE(saved.find("\tFlipBrushTextureX\t1"), std::string::npos);
    EXPECT_NE(saved.find("\tFlipBrushTextureY\t0"), std::string::npos);
    EXPECT_NE(saved.find("\tTileBrushTexture\t0"), std::string::npos);
}

// "No texture" picked after a picture: the brush-image button shows the
// no-texture picture again and the texture options are greyed, with no error
// (an "Error loading the image" with no file name was printed). A damaged
// picture in the library says which file it could not load.
TEST_F(KestruneVessunaBrushLibrary, NoTextureDropsTheBrushImageWithoutAnError)
{
    std::map<std::string, TNodeRect> thumbs;
    std::vector<std::string> steps = OpenPatterns(thumbs);
    ASSERT_FALSE(steps.empty());
    ASSERT_TRUE(thumbs.count("Amber") && thumbs.count("___NoTexture") && thumbs.count("Broken"));
    const std::string picture = At(imageButton.x + 16, imageButton.y + 16);
    steps.insert(steps.begin(), "px:" + picture);
    for (const std::string& s :
         {Click(thumbs["Amber"].Centre()), "px:" + picture, Click(imageButton.Centre()),
          Click(thumbs["___NoTexture"].Centre()), "px:" + picture, std::string("report"),
          Click(imageButton.Centre()), std::string("widget:Flip Texture Horizontally"),
          Click(thumbs["Broken"].Centre()), std::string("report")})
        steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ASSERT_EQ(run.Pixels.size(), 3u);
    const TPixel none = run.Pixels[0], amber = run.Pixels[1], again = run.Pixels[2];
    EXPECT_NEAR(amber.Rgb[0], 200, 8);
    EXPECT_NEAR(amber.Rgb[1], 120, 8);
    EXPECT_NEAR(amber.Rgb[2], 20, 8);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(again.Rgb[c], none.Rgb[c]) << "the no-texture picture";
    ASSERT_EQ(run.Reports.size(), 2u);
    EXPECT_FALSE(HasMessage(run.Reports[0], "Error loading the image"));
    EXPECT_TRUE(run.Says("KSN_TEST_WIDGET Flip Texture Horizontally 1 0 0")) << "greyed";
    EXPECT_TRUE(HasMessage(run.Reports[1], "Error loading the image"));
    EXPECT_TRUE(HasMessage(run.Reports[1], "Broken.png"));
}
