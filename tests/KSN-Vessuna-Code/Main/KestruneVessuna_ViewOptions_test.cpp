// The viewports' display options as a user sets them in the real program:
// the background colours of Viewports > General, whose checkerboard must
// change at once and come back with the saved project, and the Render
// Options window of Viewports > Render..., whose switches are kept by OK,
// dropped by Cancel and saved with the project.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaViewOptions : public KestruneVessunaOutRun {
protected:
    // Where the Viewports menu's sub-menu item of that name sits, found by a
    // first run with the menu open.
    std::string SubMenuCentre(const std::string& item)
    {
        const TRun menu = KestruneVessunaRun::Steps({"report", "click:[u]V[/u]iewports", "node:" + item});
        const TNodeRect r = Shown(menu, item);
        const TReport report = ReadReport(menu.output);
        viewport = {report.Viewport[0], report.Viewport[1], report.Viewport[2], report.Viewport[3]};
        return r.Centre();
    }

    // A row of background pixels near the top of the first viewport, above
    // the ball: it crosses several squares of the checkerboard.
    std::vector<std::string> BackgroundRow() const
    {
        std::vector<std::string> steps;
        for (int x = viewport.x + 10; x < viewport.x + 310; x += 6) steps.push_back("px:" + At(x, viewport.y + 50));
        return steps;
    }

    static int Reddish(const std::vector<TPixel>& pixels, size_t from, size_t count)
    {
        int n = 0;
        for (size_t i = from; i < from + count && i < pixels.size(); ++i)
            n += pixels[i].Rgb[0] > pixels[i].Rgb[1] + 80 && pixels[i].Rgb[0] > pixels[i].Rgb[2] + 80;
        return n;
    }

    TNodeRect viewport;
};

const std::string kViewports = "click:[u]V[/u]iewports";

} // namespace

// Viewports > General... > Change Background Color 1 with red chosen in the
// colour dialog: the viewport's checkerboard shows red squares at once (it
// kept its old colours), and a saved project brings them back when opened.
TEST_F(KestruneVessunaViewOptions, ABackgroundColourChosenInTheMenuRedrawsTheViewportAndIsSaved)
{
    const std::string general = SubMenuCentre("[u]G[/u]eneral...");
    ASSERT_GT(viewport.w, 320);
    const fs::path project = root / "out" / "Red background.Kestrune";
    const std::vector<std::string> row = BackgroundRow();

    std::vector<std::string> steps = {"sleep:200"};
    steps.insert(steps.end(), row.begin(), row.end());
    for (const std::string& s : {kViewports, "h:" + general, std::string("colour:255,0,0"),
                                 std::string("click:Change Background Color 1"), std::string("h:640,1000"),
                                 std::string("sleep:300")})
        steps.push_back(s);
    steps.insert(steps.end(), row.begin(), row.end());
    steps.push_back("f:" + project.string());
    steps.push_back("c:378");
    const TScriptRun changed = Steps(steps);
    ASSERT_EQ(changed.Run.status, 0) << changed.Run.output;
    ExpectEveryClickFound(changed.Run);
    ASSERT_EQ(changed.Pixels.size(), 2 * row.size()) << changed.Run.output;
    EXPECT_EQ(Reddish(changed.Pixels, 0, row.size()), 0) << "the default background has no red squares";
    const int after = Reddish(changed.Pixels, row.size(), row.size());
    EXPECT_GE(after, int(row.size()) / 3) << "about half the squares take the first colour";
    EXPECT_LE(after, 2 * int(row.size()) / 3) << "the other half keep the second colour";
    ASSERT_TRUE(fs::exists(project)) << changed.Run.output;

    steps = {"f:" + project.string(), "c:368", "sleep:300"};
    steps.insert(steps.end(), row.begin(), row.end());
    const TScriptRun reopened = Steps(steps);
    ASSERT_EQ(reopened.Run.status, 0) << reopened.Run.output;
    ASSERT_EQ(reopened.Pixels.size(), row.size()) << reopened.Run.output;
    EXPECT_EQ(Reddish(reopened.Pixels, 0, row.size()), after) << reopened.Run.output;
}

// Viewports > Render...: the switches clicked and kept with OK are in the
// saved project and show again when the reopened project's window opens;
// a switch clicked and then cancelled is dropped, in the window and in the
// project.
TEST_F(KestruneVessunaViewOptions, RenderOptionsKeptByOkAreSavedAndCancelDropsTheRest)
{
    const fs::path project = root / "out" / "Render options.Kestrune";
    const std::string render = "click:[u]R[/u]ender...";
    // Two switches of a new project, one on and one off, turned over and
    // kept; a third turned over and cancelled.
    const TScriptRun set = Steps({kViewports, render, "widget:Render double sided", "widget:Use color maps",
                                  "click:Render double sided", "click:Use color maps", "click:OK",
                                  "widget:Render Options", kViewports, render, "click:Use bump maps", "click:Cancel",
                                  "widget:Render Options", kViewports, render, "widget:Render double sided",
                                  "widget:Use color maps", "widget:Use bump maps", "click:Cancel",
                                  "f:" + project.string(), "c:378"});
    ASSERT_EQ(set.Run.status, 0) << set.Run.output;
    ExpectEveryClickFound(set.Run);
    const std::vector<std::string> widgets = LinesAfter(set.Run.output, "KSN_TEST_WIDGET ");
    const std::vector<std::string> expected = {
        "Render double sided 1 1 0", "Use color maps 1 1 1",   // as a new project has them
        "Render Options 0 1 0",                                 // OK closed the window
        "Render Options 0 1 0",                                 // so did Cancel
        "Render double sided 1 1 1", "Use color maps 1 1 0",   // kept by OK
        "Use bump maps 1 1 1",                                  // the cancelled click is gone
    };
    EXPECT_EQ(widgets, expected) << set.Run.output;
    const std::string saved = ReadAll(project);
    EXPECT_NE(saved.find("\tRenderDoubleSided\t1\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\tRenderColorMaps\t0\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\tRenderBumpMaps\t1\n"), std::string::npos) << saved;

    const TScriptRun reopened = Steps({"f:" + project.string(), "c:368", kViewports, render,
                                       "widget:Render double sided", "widget:Use color maps",
                                       "widget:Use bump maps"});
    ASSERT_EQ(reopened.Run.status, 0) << reopened.Run.output;
    const std::vector<std::string> shown = LinesAfter(reopened.Run.output, "KSN_TEST_WIDGET ");
    const std::vector<std::string> again = {"Render double sided 1 1 1", "Use color maps 1 1 0",
                                            "Use bump maps 1 1 1"};
    EXPECT_EQ(shown, again) << reopened.Run.output;
}
