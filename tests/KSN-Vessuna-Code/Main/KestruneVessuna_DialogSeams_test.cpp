// The dialogs and the viewport menus as a user meets them in the real
// program, driven at window pixels: the import window's labels stay within
// their column, the current viewport's corner brackets leave its orientation
// drop-down readable, a sculpted prim named without an extension is written,
// every Help item returns to a responsive program, and the CR2 wizard's
// titles can be read.
#include "KestruneVessuna_Run.h"

#include <algorithm>

namespace {

class KestruneVessunaDialogSeams : public KestruneVessunaRun {};

// A pixel of the corner brackets (the selection colour, yellow to red).
bool BracketLike(const TPixel& p) { return p.Rgb[0] > 180 && p.Rgb[2] < 90; }

} // namespace

// File > Import of an OBJ file: the "Precision" row shows its label alone,
// within its column, not the label's description run into the gauge.
TEST_F(KestruneVessunaDialogSeams, TheImportWindowsPrecisionLabelIsItsNameAlone)
{
    const fs::path obj = root / "Quad.obj";
    std::ofstream(obj) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    const TRun run = Steps({"f:" + obj.string(), "click:[u]F[/u]ile", "click:[u]I[/u]mport...", "node:Precision",
                            "node:Weld Vertices", "node:Ok"});
    ASSERT_EQ(run.status, 0) << run.output;
    const TNodeRect label = Shown(run, "Precision");
    const TNodeRect weld = Shown(run, "Weld Vertices");
    const TNodeRect ok = Shown(run, "Ok");
    // The label row sits between the weld box and the window's Ok button,
    // left-aligned with the weld box and no wider than its 75-pixel column.
    EXPECT_GT(label.y, weld.y);
    EXPECT_LT(label.y, ok.y);
    EXPECT_EQ(label.x, weld.x);
    EXPECT_LE(label.w, 75);
}

// Viewports > Configuration > Four Viewports, chosen with the mouse: the
// current viewport shows its corner brackets, but they do not cross out the
// caption of its orientation drop-down ("Front").
TEST_F(KestruneVessunaDialogSeams, TheCurrentViewportsBracketsLeaveItsOrientationCaptionReadable)
{
    const TRun menu = Steps({"click:[u]V[/u]iewports", "node:Con[u]f[/u]iguration..."});
    const TNodeRect configuration = Shown(menu, "Con[u]f[/u]iguration...");
    ASSERT_GT(configuration.w, 0);
    const std::vector<std::string> fourViewports = {"click:[u]V[/u]iewports", "h:" + configuration.Centre(),
                                                    "click:Four Viewports", "h:640,980"};

    std::vector<std::string> steps = fourViewports;
    steps.push_back("node:Front");
    const TRun layout = Steps(steps);
    const TNodeRect front = Shown(layout, "Front");
    ASSERT_GT(front.w, 30);
    EXPECT_NE(layout.output.find("KSN_TEST_CLICK Four Viewports "), std::string::npos) << layout.output;

    // The bracket's top arm runs 5 pixels below the panel's top, across the
    // drop-down's caption; its left arm runs down past the drop-down's bottom.
    steps = fourViewports;
    steps.push_back("sleep:300");
    const int across = 4;   // pixel rows read over the caption
    for (int y = front.y + 3; y < front.y + 3 + across; ++y)
        for (int x = front.x + 2; x < front.x + 26; ++x) steps.push_back("px:" + At(x, y));
    const int below = front.y + front.h + 2;
    for (int x = front.x + 2; x < front.x + 9; ++x) steps.push_back("px:" + At(x, below));
    const TRun run = Steps(steps);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<TPixel> pixels = ReadPixels(run.output);
    ASSERT_EQ(pixels.size(), size_t(across * 24 + 7)) << run.output;

    int overCaption = 0, underBox = 0;
    for (size_t i = 0; i < pixels.size(); ++i) (i < size_t(across * 24) ? overCaption : underBox) += BracketLike(pixels[i]);
    EXPECT_EQ(overCaption, 0) << "bracket pixels drawn over the drop-down's caption";
    EXPECT_GT(underBox, 0) << "the bracket's left arm below the drop-down";
}

// File > Export, type "Sculpted Prim", Ok, and a file name typed without an
// extension: the image is written under the proposed type's extension, not
// refused as a file that cannot be created.
TEST_F(KestruneVessunaDialogSeams, ASculptedPrimNamedWithoutAnExtensionIsWrittenAsPNG)
{
    const fs::path bare = root / "Prim";
    const TRun run = Steps({"f:" + bare.string(), "click:[u]F[/u]ile", "click:[u]E[/u]xport...", "click:Sculpted Prim",
                            "click:Ok", "report"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("KSN_TEST_FILE_DIALOG: save -> " + bare.string() + "\n"), std::string::npos)
        << run.output;
    EXPECT_TRUE(fs::exists(root / "Prim.PNG")) << run.output;
    EXPECT_FALSE(fs::exists(bare));
    const TReport report = ReadReport(run.output);
    ASSERT_TRUE(report.Complete) << run.output;
    EXPECT_FALSE(HasMessage(report, "Cannot create")) << run.output;
}

// Every item of the Help menu, chosen with the mouse, returns to a program
// that goes on answering: web pages go through the program's provider, the
// missing updater and the OpenGL report are told in boxes, and the About
// window opens and closes with a double click.
TEST_F(KestruneVessunaDialogSeams, HelpMenuItemsReturnToAResponsiveProgram)
{
    const std::string help = "click:[u]H[/u]elp";
    const std::string about = "Kestrune-Vessuna, version 4.2.8.0";
    const TRun run = Steps({help, "click:Online Help", help, "click:Check for updates...", help, "click:Tutorials",
                            help, "click:Submit OpenGL info to Kestrune Quality Control", help, "click:[u]A[/u]bout...",
                            "node:" + about, "dclick:" + about, "node:" + about,
                            "report"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> pages = LinesAfter(run.output, "KSN_TEST_WEB_PAGE: ");
    ASSERT_EQ(pages.size(), 2u) << run.output;
    EXPECT_NE(pages[0].find("help"), std::string::npos);
    EXPECT_NE(pages[1].find("tutorials"), std::string::npos);
    EXPECT_NE(run.output.find("cannot be started"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(root / "home" / "Kestrune_OpenGL_Report.txt"));
    // The About window was shown, then closed by the double click.
    const std::vector<std::string> states = LinesAfter(run.output, "KSN_TEST_NODE " + about + " ");
    ASSERT_EQ(states.size(), 2u) << run.output;
    EXPECT_EQ(states[0].back(), '1');
    EXPECT_EQ(states[1].back(), '0');
    EXPECT_TRUE(ReadReport(run.output).Complete) << run.output;
}

// File > Export of an object named as a CR2 figure, "CR2 File", then "CR2
// Export Wizard": the wizard's choices carry titles a user can read on its
// light surface (they were white on white).
TEST_F(KestruneVessunaDialogSeams, TheCR2WizardsTitlesCanBeRead)
{
    const TRun menu = Steps({"click:[u]E[/u]dit", "node:[u]O[/u]bjects..."});
    const TNodeRect objects = Shown(menu, "[u]O[/u]bjects...");
    ASSERT_GT(objects.w, 0);
    // Edit > Objects > Rename names the ball as a figure; then the wizard.
    const std::vector<std::string> wizard = {"click:[u]E[/u]dit",         "h:" + objects.Centre(),
                                             "click:[u]R[/u]ename",       "k:Ball.CR2\\r",
                                             "click:[u]F[/u]ile",         "click:[u]E[/u]xport...",
                                             "click:CR2 File",            "click:CR2 Export Wizard",
                                             "h:640,1000"};
    std::vector<std::string> steps = wizard;
    steps.push_back("node:Simple Morph(s)");
    const TRun shown = Steps(steps);
    const TNodeRect title = Shown(shown, "Simple Morph(s)");
    ASSERT_GT(title.w, 20) << shown.output;

    steps = wizard;
    steps.push_back("sleep:300");
    for (int y = title.y; y < title.y + title.h; y += 2)
        for (int x = title.x; x < title.x + title.w; x += 2) steps.push_back("px:" + At(x, y));
    const TRun run = Steps(steps);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<TPixel> pixels = ReadPixels(run.output);
    ASSERT_FALSE(pixels.empty()) << run.output;
    int darkest = 3 * 255;
    for (const TPixel& p : pixels) darkest = std::min(darkest, p.Sum());
    EXPECT_LT(darkest, 3 * 100) << "the title \"Simple Morph(s)\" has no dark pixel";
}
