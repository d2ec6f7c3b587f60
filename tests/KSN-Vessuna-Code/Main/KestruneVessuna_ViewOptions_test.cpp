// The viewports' display options as a user sets them in the real program:
// the background and wireframe colours of Viewports > General, which must
// show at once and come back with the saved project; the Render Options
// window of Viewports > Render..., whose switches are kept by OK, dropped by
// Cancel and Escape, and saved with the project; and the viewports of the
// four-viewport layout, each with an orientation and a display mode of its
// own.
#include "KestruneVessuna_Run.h"

#include <algorithm>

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

    // How many of the pixels [from, from + count) are plainly of one colour
    // channel (0 red, 1 green): it beats both others by 80.
    static int Plainly(int channel, const std::vector<TPixel>& pixels, size_t from, size_t count)
    {
        int n = 0;
        for (size_t i = from; i < from + count && i < pixels.size(); ++i) {
            const int* rgb = pixels[i].Rgb;
            n += rgb[channel] > rgb[(channel + 1) % 3] + 80 && rgb[channel] > rgb[(channel + 2) % 3] + 80;
        }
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
    EXPECT_EQ(Plainly(0, changed.Pixels, 0, row.size()), 0) << "the default background has no red squares";
    const int after = Plainly(0, changed.Pixels, row.size(), row.size());
    EXPECT_GE(after, int(row.size()) / 3) << "about half the squares take the first colour";
    EXPECT_LE(after, 2 * int(row.size()) / 3) << "the other half keep the second colour";
    ASSERT_TRUE(fs::exists(project)) << changed.Run.output;

    steps = {"f:" + project.string(), "c:368", "sleep:300"};
    steps.insert(steps.end(), row.begin(), row.end());
    const TScriptRun reopened = Steps(steps);
    ASSERT_EQ(reopened.Run.status, 0) << reopened.Run.output;
    ASSERT_EQ(reopened.Pixels.size(), row.size()) << reopened.Run.output;
    EXPECT_EQ(Plainly(0, reopened.Pixels, 0, row.size()), after) << reopened.Run.output;
}

// Viewports > Shading Options... > Wireframe Overlay, then Viewports >
// General... > Change Wireframe Color with green chosen: the ball's wire
// lines turn from black to green, and so they come back with the saved
// project.
TEST_F(KestruneVessunaViewOptions, AWireframeColourChosenInTheMenuDrawsTheOverlayAndIsSaved)
{
    const std::string shading = SubMenuCentre("[u]S[/u]hading Options...");
    const std::string general = SubMenuCentre("[u]G[/u]eneral...");
    ASSERT_GT(viewport.w, 200);
    const int cx = viewport.x + viewport.w / 2, cy = viewport.y + viewport.h / 2 - 20;
    std::vector<std::string> row;
    for (int x = cx - 60; x <= cx + 60; x += 3) row.push_back("px:" + At(x, cy));
    const fs::path project = root / "out" / "Green wires.Kestrune";

    std::vector<std::string> steps = {kViewports, "h:" + shading, "click:Wireframe Overlay", "h:640,1000",
                                      "sleep:300"};
    steps.insert(steps.end(), row.begin(), row.end());
    for (const std::string& s : {kViewports, "h:" + general, std::string("colour:0,255,0"),
                                 std::string("click:Change Wireframe Color"), std::string("h:640,1000"),
                                 std::string("sleep:300")})
        steps.push_back(s);
    steps.insert(steps.end(), row.begin(), row.end());
    steps.push_back("f:" + project.string());
    steps.push_back("c:378");
    const TScriptRun changed = Steps(steps);
    ASSERT_EQ(changed.Run.status, 0) << changed.Run.output;
    ExpectEveryClickFound(changed.Run);
    ASSERT_EQ(changed.Pixels.size(), 2 * row.size()) << changed.Run.output;
    EXPECT_EQ(Plainly(1, changed.Pixels, 0, row.size()), 0) << "black wires at first";
    const int wires = Plainly(1, changed.Pixels, row.size(), row.size());
    EXPECT_GT(wires, 0) << "the wires cross the row";
    EXPECT_LT(wires, int(row.size()) / 2) << "between them the surface shows";

    steps = {"f:" + project.string(), "c:368", "sleep:300"};
    steps.insert(steps.end(), row.begin(), row.end());
    const TScriptRun reopened = Steps(steps);
    ASSERT_EQ(reopened.Run.status, 0) << reopened.Run.output;
    ASSERT_EQ(reopened.Pixels.size(), row.size()) << reopened.Run.output;
    EXPECT_EQ(Plainly(1, reopened.Pixels, 0, row.size()), wires) << reopened.Run.output;
}

// Viewports > Render...: the switches clicked and kept with OK are in the
// saved project and show again when the reopened project's window opens;
// a switch clicked and then cancelled, or left with Escape, is dropped, in
// the window and in the project.
TEST_F(KestruneVessunaViewOptions, RenderOptionsKeptByOkAreSavedAndCancelDropsTheRest)
{
    const fs::path project = root / "out" / "Render options.Kestrune";
    const std::string render = "click:[u]R[/u]ender...";
    // Two switches of a new project, one on and one off, turned over and
    // kept; a third turned over and cancelled.
    const TScriptRun set = Steps({kViewports, render, "widget:Render double sided", "widget:Use color maps",
                                  "click:Render double sided", "click:Use color maps", "click:OK",
                                  "widget:Render Options", kViewports, render, "click:Use bump maps", "click:Cancel",
                                  "widget:Render Options", kViewports, render, "click:Use ambient maps", "key:\\e",
                                  "widget:Render Options", kViewports, render, "widget:Render double sided",
                                  "widget:Use color maps", "widget:Use bump maps", "widget:Use ambient maps",
                                  "click:Cancel",
                                  "f:" + project.string(), "c:378"});
    ASSERT_EQ(set.Run.status, 0) << set.Run.output;
    ExpectEveryClickFound(set.Run);
    const std::vector<std::string> widgets = LinesAfter(set.Run.output, "KSN_TEST_WIDGET ");
    const std::vector<std::string> expected = {
        "Render double sided 1 1 0", "Use color maps 1 1 1",   // as a new project has them
        "Render Options 0 1 0",                                 // OK closed the window
        "Render Options 0 1 0",                                 // so did Cancel
        "Render Options 0 1 0",                                 // and Escape
        "Render double sided 1 1 1", "Use color maps 1 1 0",   // kept by OK
        "Use bump maps 1 1 1", "Use ambient maps 1 1 1",        // the cancelled clicks are gone
    };
    EXPECT_EQ(widgets, expected) << set.Run.output;
    const std::string saved = ReadAll(project);
    EXPECT_NE(saved.find("\tRenderDoubleSided\t1\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\tRenderColorMaps\t0\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\tRenderBumpMaps\t1\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\tRenderAmbientMaps\t1\n"), std::string::npos) << saved;

    const TScriptRun reopened = Steps({"f:" + project.string(), "c:368", kViewports, render,
                                       "widget:Render double sided", "widget:Use color maps",
                                       "widget:Use bump maps"});
    ASSERT_EQ(reopened.Run.status, 0) << reopened.Run.output;
    const std::vector<std::string> shown = LinesAfter(reopened.Run.output, "KSN_TEST_WIDGET ");
    const std::vector<std::string> again = {"Render double sided 1 1 1", "Use color maps 1 1 0",
                                            "Use bump maps 1 1 1"};
    EXPECT_EQ(shown, again) << reopened.Run.output;
}

// Render Quality and Global Displacement Strength show no decimals: a typed
// 2.5 shows as 3 when the window opens again, and 3 is what OK stored (the
// fields showed 2 while the project kept 2.5).
TEST_F(KestruneVessunaViewOptions, RenderGaugesKeepTheWholeNumberTheirFieldsShow)
{
    const fs::path project = root / "out" / "Render gauges.Kestrune";
    const std::string render = "click:[u]R[/u]ender...";
    const TRun layout = KestruneVessunaRun::Steps(
        {kViewports, render, "node:Render Quality", "node:Global Displacement Strength", "click:Cancel"});
    const TNodeRect quality = Shown(layout, "Render Quality"), strength = Shown(layout, "Global Displacement Strength");
    ASSERT_GT(quality.w, 0) << layout.output;
    // Each gauge stands right of its 200-pixel label.
    const std::string q = At(quality.x + 220, quality.y + 8), d = At(strength.x + 220, strength.y + 8);
    const TScriptRun run = Steps({kViewports, render, "p:" + q, "r:" + q, "d:" + q, "k:2.5\\r", "p:" + d, "r:" + d,
                                  "d:" + d, "k:2.5\\r", "wait:200", "click:OK", "wait:500", kViewports, render,
                                  "fieldtext:" + q, "fieldtext:" + d, "click:Cancel", "f:" + project.string(),
                                  "c:378"});
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    ExpectEveryClickFound(run.Run);
    const std::vector<std::string> texts = LinesAfter(run.Run.output, "KSN_TEST_FIELDTEXT ");
    ASSERT_EQ(texts.size(), 2u) << run.Run.output;
    for (const std::string& text : texts) EXPECT_EQ(text.substr(text.find(' ') + 1), "3") << run.Run.output;
    const std::string saved = ReadAll(project);
    EXPECT_NE(saved.find("\tRenderQualityB\t0.03000000\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\tGlobalDisplacementStrengthB\t0.03000000\n"), std::string::npos) << saved;
}

// Four viewports: the top-left one, unlocked from its orientation menu,
// made current with a click and freed from the main viewport's settings
// (Viewports > Shading Options), is given Layer Colors from Viewports >
// Display Mode. It shows them while the main viewport keeps its grey
// shading, in this run and after the saved project is opened again.
TEST_F(KestruneVessunaViewOptions, AViewportWithItsOwnSettingsKeepsItsDisplayModeApartFromTheMainOne)
{
    const TRun menu = KestruneVessunaRun::Steps({kViewports, "node:Con[u]f[/u]iguration...",
                                                 "node:[u]D[/u]isplay Mode...", "node:[u]S[/u]hading Options..."});
    const std::string layouts = Shown(menu, "Con[u]f[/u]iguration...").Centre();
    const std::string modes = Shown(menu, "[u]D[/u]isplay Mode...").Centre();
    const std::string shading = Shown(menu, "[u]S[/u]hading Options...").Centre();
    const std::vector<std::string> four = {kViewports, "h:" + layouts, "click:Four Viewports", "h:640,1000",
                                           "sleep:300"};
    std::vector<std::string> steps = four;
    for (const char* s : {"report", "node:Back (Auto)"}) steps.push_back(s);
    const TRun layout = Steps(steps).Run;
    const TReport where = ReadReport(layout.output);
    const TNodeRect corner = Shown(layout, "Back (Auto)");
    ASSERT_GT(where.Viewport[2], 200) << layout.output;
    // The top-left panel starts at its orientation caption and is as big as
    // the main one.
    const int mainRect[4] = {where.Viewport[0], where.Viewport[1], where.Viewport[2], where.Viewport[3]};
    const int ownRect[4] = {corner.x, corner.y, where.Viewport[2], where.Viewport[3]};
    ASSERT_NE(corner.x, mainRect[0]);
    const TBallPoints mainBall(mainRect), ownBall(ownRect);
    std::vector<std::string> probes;
    for (const TBallPoints* ball : {&ownBall, &mainBall})
        for (double fx : {-0.12, 0.0, 0.1}) probes.push_back("px:" + ball->At(fx, -0.05));
    // Layer colours tint the grey ball blue; the default shading is grey.
    auto tinted = [](const TPixel& p) { return p.Rgb[2] > p.Rgb[0] + 15; };
    auto grey = [](const TPixel& p) { return std::abs(p.Rgb[2] - p.Rgb[0]) < 5 && p.Rgb[0] > 60; };
    auto check = [&](const TScriptRun& run) {
        ASSERT_EQ(run.Pixels.size(), probes.size()) << run.Run.output;
        for (size_t i = 0; i < probes.size(); ++i) {
            const TPixel& p = run.Pixels[i];
            SCOPED_TRACE(probes[i] + " " + std::to_string(p.Rgb[0]) + "," + std::to_string(p.Rgb[2]));
            EXPECT_TRUE(i < 3 ? tinted(p) : grey(p));
        }
    };

    const fs::path project = root / "out" / "Own display.Kestrune";
    const std::string inside = At(corner.x + 12, corner.y + where.Viewport[3] - 20);
    steps = four;
    for (const std::string& s :
         {std::string("click:Back (Auto)"), std::string("click:Lock"), std::string("h:640,1000"), "p:" + inside,
          "r:" + inside, std::string("sleep:200"), kViewports, "h:" + shading,
          std::string("click:Use [b]Main[/b] Viewport Settings"), std::string("h:640,1000"), kViewports,
          "h:" + modes, std::string("click:Layer Colors"), std::string("h:640,1000"), std::string("sleep:500")})
        steps.push_back(s);
    steps.insert(steps.end(), probes.begin(), probes.end());
    steps.push_back("f:" + project.string());
    steps.push_back("c:378");
    const TScriptRun own = Steps(steps);
    ASSERT_EQ(own.Run.status, 0) << own.Run.output;
    ExpectEveryClickFound(own.Run);
    check(own);

    // The layout is the user's to choose again; the viewports' own settings
    // come back with the project.
    steps = {"f:" + project.string(), "c:368", "sleep:300"};
    steps.insert(steps.end(), four.begin(), four.end());
    steps.push_back("sleep:300");
    steps.insert(steps.end(), probes.begin(), probes.end());
    const TScriptRun reopened = Steps(steps);
    ASSERT_EQ(reopened.Run.status, 0) << reopened.Run.output;
    check(reopened);
}

// Four viewports: the top-left one follows the main viewport, locked, so
// its orientation menu offers the standard views disabled. "Lock" frees
// them; "Bottom" then turns the viewport and names it in its caption, and
// the saved project opens with that viewport still turned and unlocked.
TEST_F(KestruneVessunaViewOptions, AnUnlockedViewportsOrientationIsChosenFromItsTitleBarAndSaved)
{
    const std::string layouts = SubMenuCentre("Con[u]f[/u]iguration...");
    const std::vector<std::string> four = {kViewports, "h:" + layouts, "click:Four Viewports", "h:640,1000",
                                           "sleep:300"};
    const fs::path project = root / "out" / "Bottom view.Kestrune";
    std::vector<std::string> steps = four;
    for (const char* s : {"node:Back (Auto)", "click:Back (Auto)", "widget:Bottom", "widget:Lock", "click:Lock",
                          "h:640,1000", "click:Back (Auto)", "widget:Bottom", "click:Bottom", "h:640,1000",
                          "sleep:300", "node:Back (Auto)", "node:Bottom", "views"})
        steps.push_back(s);
    steps.push_back("f:" + project.string());
    steps.push_back("c:378");
    const TScriptRun turned = Steps(steps);
    ASSERT_EQ(turned.Run.status, 0) << turned.Run.output;
    ExpectEveryClickFound(turned.Run);
    const std::vector<std::string> widgets = LinesAfter(turned.Run.output, "KSN_TEST_WIDGET ");
    const std::vector<std::string> expected = {"Bottom 1 0 0", "Lock 1 1 1", "Bottom 1 1 0"};
    EXPECT_EQ(widgets, expected) << "disabled while locked, enabled once unlocked";
    const std::vector<std::string> corner = LinesAfter(turned.Run.output, "KSN_TEST_NODE Back (Auto) ");
    ASSERT_GE(corner.size(), 2u) << turned.Run.output;
    const auto shown = std::count_if(corner.begin(), corner.end(),
                                     [](const std::string& c) { return c.size() > 2 && c.back() == '1'; });
    EXPECT_EQ(shown, 1) << "the caption no longer says the view follows the main one";
    const auto views = LinesAfter(turned.Run.output, "KSN_TEST_VIEW ");
    ASSERT_EQ(views.size(), 4u) << turned.Run.output;
    EXPECT_EQ(views[3].substr(views[3].size() - 3), "0 0") << "neither automatic nor locked";
    EXPECT_EQ(views[0].substr(views[0].size() - 3), "0 0") << "the main viewport untouched";

    // The caption "Bottom" sits where "Back (Auto)" was, and there again
    // in the reopened project.
    const TNodeRect caption = Shown(turned.Run, "Bottom");
    EXPECT_EQ(corner[0], std::to_string(caption.x) + " " + std::to_string(caption.y) + " " +
                             std::to_string(caption.w) + " " + std::to_string(caption.h) + " 1");
    steps = {"f:" + project.string(), "c:368", "sleep:300"};
    steps.insert(steps.end(), four.begin(), four.end());
    for (const char* s : {"node:Bottom", "views"}) steps.push_back(s);
    const TScriptRun reopened = Steps(steps);
    ASSERT_EQ(reopened.Run.status, 0) << reopened.Run.output;
    const TNodeRect kept = Shown(reopened.Run, "Bottom");
    EXPECT_EQ(kept.x, caption.x);
    EXPECT_EQ(kept.y, caption.y);
    const auto again = LinesAfter(reopened.Run.output, "KSN_TEST_VIEW ");
    ASSERT_EQ(again.size(), 4u) << reopened.Run.output;
    EXPECT_EQ(again[3], views[3]);
}
