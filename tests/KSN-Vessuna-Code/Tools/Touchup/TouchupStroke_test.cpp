// A touch-up stroke driven through the brush's press, drag, release and key
// operations on a real project: refusals, the clone reference, path mode,
// mirroring, which meshes receive the stroke, the mouse sampler's samples,
// and a seeded random run that checks no thread outlives a release or an
// exit (also built with ThreadSanitizer).
#include "TouchupTestSupport.h"

#include <random>

namespace {

using namespace touchup_test;

// Drives the brush with normalised viewport coordinates and then reads what the stroke left
// behind: the recorded ApplyPaint calls, the overlay's pixels, the undo list and the log. Outside
// path mode an accepted press opens the undo bracket and starts the worker and sampler threads;
// the release joins up the result, applies it and closes the bracket. In path mode the release
// only keeps the point, and Enter does the applying. Brush settings, the pointer script and the
// worker are globals that the fixture's SetUp sets again, so a test may change them without
// restoring them for the next one.
[[maybe_unused]] const auto* const Registered = KsnRegisterWxBase({"KSN_Tools_Touchup_tests"});

class TouchupStrokeTest : public TouchupFixture {
protected:
    void SetUp() override
    {
        TouchupFixture::SetUp();
        // The grid spans -0.8 to 0.8 at depth 0.2 and has UVs, so strokes near the middle of the
        // viewport have a mesh that can take paint.
        Paintable = AddMesh("Paintable", Grid(4, 4, -0.8f, 0.8f, -0.8f, 0.8f, 0.2f, true));
    }
    // Looks at both threads, since the sampler and the worker are separate objects and either
    // could outlive a stroke alone.
    void ExpectNoThreads()
    {
        EXPECT_FALSE(SamplerRunning());
        EXPECT_FALSE(WorkerRunning());
    }
    TKSN_Mesh* Paintable = nullptr;
};

TEST_F(TouchupStrokeTest, AStrokeRunsItsThreadsFromPressToReleaseAndAppliesOnce)
{
    // Counted before the press, because the undo node is added when the stroke starts and not when
    // it is applied.
    const int undo = UndoNodes();
    ASSERT_TRUE(Press(-0.5f, 0.0f));
    EXPECT_TRUE(Brush->StrokeStarted);
    EXPECT_TRUE(BracketOpen());
    EXPECT_TRUE(Project->DoesToolHaveFocus());
    EXPECT_TRUE(WorkerRunning());
    EXPECT_TRUE(SamplerRunning());
    EXPECT_EQ(UndoNodes(), undo + 1);
    // Ten steps of 0.05 bring the pointer from -0.5 to 0.0, where the release follows.
    for (int i = 1; i <= 10; ++i) ASSERT_TRUE(Drag(-0.5f + 0.05f * float(i), 0.0f));
    ASSERT_TRUE(Release(0.0f, 0.0f));
    ExpectNoThreads();
    EXPECT_FALSE(BracketOpen());
    EXPECT_FALSE(Project->DoesToolHaveFocus());
    EXPECT_FALSE(Brush->StrokeStarted);
    EXPECT_EQ(Brush->Points->Count(), 0);
    ASSERT_EQ(Brush->Calls.size(), 1u);
    EXPECT_EQ(Brush->Calls[0].Mesh, Paintable);
    // Colour blending is off in the recording brush by default, so the single call is the normal
    // pass.
    EXPECT_FALSE(Brush->Calls[0].HighRes);
    // The box is the worker's, a brush extent wider.
    EXPECT_NEAR(Brush->Calls[0].Box[0], -0.5f - 0.1f, 1e-5f) << "from the first point queued, the press";
    // Box holds minimum x, minimum y, maximum x, maximum y. With a brush extent of 0.1, a stroke
    // from -0.5 to 0.0 gives -0.6 and 0.1 in x.
    EXPECT_NEAR(Brush->Calls[0].Box[2], 0.0f + 0.1f, 1e-5f);
    // The overlay reached the project: 255 under the stroke's middle.
    EXPECT_EQ(Project->PaintOverlay.GetPixels()[size_t(kSize / 2) * kSize + 75], 255) << "at x = -0.25";
    EXPECT_GT(NonZeroStrengthCount, 0);
}

// A fast flick reaches the brush as a press and one drag event far away: the
// worker's path starts at the press, so the dabs cover the whole way and not
// just the end.
TEST_F(TouchupStrokeTest, AFlickWithOneDragEventPaintsFromThePressToTheRelease)
{
    ASSERT_TRUE(Press(-0.5f, 0.0f));
    ASSERT_TRUE(Drag(0.5f, 0.0f));
    ASSERT_TRUE(Release(0.5f, 0.0f));
    ExpectNoThreads();
    ASSERT_EQ(Brush->Calls.size(), 1u);
    EXPECT_NEAR(Brush->Calls[0].Box[0], -0.5f - 0.1f, 1e-5f);
    EXPECT_NEAR(Brush->Calls[0].Box[2], 0.5f + 0.1f, 0.04f) << "the last dab lies within a spacing of the end";
    const uint8_t* overlay = Project->PaintOverlay.GetPixels();
    // A column is (x + 1) * 100 on the 200-pixel overlay, so these five are x = -0.5, -0.25, 0,
    // 0.25 and 0.5, and row 100 is y = 0.
    for (const int column : {50, 75, 100, 125, 150})
        EXPECT_EQ(overlay[size_t(kSize / 2) * kSize + size_t(column)], 255) << "column " << column;
    // Column 20 is x = -0.8, well outside the brush's left edge at -0.6, which is column 40.
    EXPECT_EQ(overlay[size_t(kSize / 2) * kSize + 20], 0) << "nothing past the brush before the press";
}

TEST_F(TouchupStrokeTest, RefusedPressesOpenNothingAndTheirReleasesAnswerFalse)
{
    TKSN_MapLayer* layer = AddMapLayer("L1");
    ASSERT_NE(layer, nullptr);
    // Arrange sets up one reason to refuse and Restore undoes it, so the cases share one project
    // and stay independent.
    struct TCase {
        const char* Name;
        std::function<void()> Arrange, Restore;
        std::vector<std::string> Expected;   // the log of the press, in order
    } const cases[] = {
        {"locked layer", [&] { layer->Lock(); }, [&] { layer->Unlock(); },
         {"warn The image map layer 'L1' is locked"}},
        {"hidden layer", [&] { layer->Hide(); }, [&] { layer->Unhide(); },
         {"warn The image map layer 'L1' is hidden"}},
        {"display mode 1", [&] { View()->DisplayMode = 1; }, [&] { View()->DisplayMode = 3; },
         {"warn Please choose a texture channel (color, bump, etc.) from the \"Viewports - Display Mode...\" menu.",
          "push 278"}},
        {"no paint channel",
         [&] {
             Project->PaintCurrentChannel = false;
         },
         [&] { Project->PaintCurrentChannel = true; },
         {"push 11", "warn Please choose at least one \"Painting Channel\" (e.g. Current, Color, Bump, etc.)"}},
        {"clone without a reference", [&] { Brush->SetBlendType(KSN_BLEND_CLONE); },
         [&] { Brush->SetBlendType(KSN_BLEND_REPLACE); },
         {"warn Hold ALT and click on the reference point in the viewport"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Arrange();
        OS.LastMessageText.clear();
        // The count and the cleared log come after Arrange, so nothing the arrangement itself adds
        // is taken for an effect of the press.
        const int undo = UndoNodes();
        Log.clear();
        // EXPECT rather than ASSERT from here on: a failed check must still reach Restore, or the
        // next case would meet two refusals at once.
        EXPECT_FALSE(Press(0.0f, 0.0f));
        EXPECT_EQ(Log, c.Expected);
        EXPECT_FALSE(BracketOpen());
        EXPECT_FALSE(WorkerRunning());
        EXPECT_FALSE(Brush->StrokeStarted);
        // The button is still down from the user's side, but without a started stroke the drag
        // must not begin one late.
        EXPECT_FALSE(Drag(0.2f, 0.0f));
        EXPECT_FALSE(Release(0.2f, 0.0f));
        ExpectNoThreads();
        EXPECT_EQ(UndoNodes(), undo);
        EXPECT_TRUE(Brush->Calls.empty());
        c.Restore();
    }
    // The same stroke paints once nothing refuses it.
    EXPECT_TRUE(Press(0.0f, 0.0f));
    EXPECT_TRUE(Release(0.2f, 0.0f));
    EXPECT_EQ(Brush->Calls.size(), 1u);
}

TEST_F(TouchupStrokeTest, ARefusalAtTheReleaseDiscardsTheStroke)
{
    TKSN_MapLayer* layer = AddMapLayer("L1");
    struct TCase {
        const char* Name;
        std::function<void()> Arrange, Restore;
    } const cases[] = {
        {"layer locked", [&] { layer->Lock(); }, [&] { layer->Unlock(); }},
        {"layer hidden", [&] { layer->Hide(); }, [&] { layer->Unhide(); }},
        {"display mode", [&] { View()->DisplayMode = 2; }, [&] { View()->DisplayMode = 3; }},
        {"channels", [&] { Project->PaintCurrentChannel = false; }, [&] { Project->PaintCurrentChannel = true; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The press comes before Arrange, so the stroke starts properly, with its threads and
        // bracket, and the refusal is met halfway.
        ASSERT_TRUE(Press(0.0f, 0.0f));
        EXPECT_TRUE(Drag(0.1f, 0.0f));
        c.Arrange();
        // Comparing with a std::string compares the text; two char pointers would compare
        // addresses. The drag is expected to answer true for the channels case and false for the
        // other three.
        EXPECT_EQ(Drag(0.2f, 0.0f), c.Name == std::string("channels")) << "drags check the layer and the display mode";
        EXPECT_FALSE(Release(0.2f, 0.0f));
        ExpectNoThreads();
        EXPECT_FALSE(BracketOpen());
        EXPECT_FALSE(Brush->StrokeStarted);
        EXPECT_FALSE(Project->DoesToolHaveFocus());
        // Calls is not cleared between cases, so this also shows that no earlier case applied
        // anything.
        EXPECT_TRUE(Brush->Calls.empty());
        c.Restore();
    }
}

TEST_F(TouchupStrokeTest, TheCloneReferenceIsPickedWithAltAndItsOffsetPrintedOnce)
{
    Brush->SetBlendType(KSN_BLEND_CLONE);
    // Two separate Alt states are in play: the press is given this one, while the idle checks
    // further down use AltNow through the key hook.
    OS.SetAltHeld(true);
    Log.clear();
    // Picking the reference answers false and starts no stroke, so its release answers false as
    // well.
    EXPECT_FALSE(Press(0.25f, -0.5f));
    OS.SetAltHeld(false);
    EXPECT_FALSE(Release(0.25f, -0.5f));
    ExpectNoThreads();
    EXPECT_EQ(Log, (std::vector<std::string>{"debug Reference point is {0.250, -0.500}"}));
    Log.clear();
    EXPECT_TRUE(Press(0.0f, 0.0f));
    EXPECT_TRUE(Release(0.0f, 0.0f));
    // The offset is the reference minus the first painting press: {0.25, -0.5} minus {0, 0}.
    EXPECT_EQ(CountOf("debug Offset is {0.250, -0.500}"), 1);
    EXPECT_FLOAT_EQ(Brush->CloneOffsetU, 0.25f);
    Log.clear();
    EXPECT_TRUE(Press(0.1f, 0.1f));
    EXPECT_TRUE(Release(0.1f, 0.1f));
    // Working the offset out again from this press would give 0.25 - 0.1 = 0.15 and -0.5 - 0.1 =
    // -0.6, the line that must not appear.
    EXPECT_EQ(CountOf("debug Offset is {0.150, -0.600}"), 0) << "the offset stays for later strokes";
    EXPECT_FLOAT_EQ(Brush->CloneOffsetU, 0.25f);

    // Idle: Alt alone shows the hint and redisplays, in both directions.
    Log.clear();
    AltNow = true;
    EXPECT_TRUE(Brush->OnIdle(nullptr, View()));
    EXPECT_TRUE(Brush->OnIdle(nullptr, View()));
    AltNow = false;
    EXPECT_TRUE(Brush->OnIdle(nullptr, View()));
    // Three idle calls leave three entries: the first prints the hint and pushes a redisplay, the
    // second sees no change and adds nothing, and the third pushes again because Alt went up.
    EXPECT_EQ(Log, (std::vector<std::string>{"print Hold ALT and click on the reference point in the viewport",
                                             "push 146", "push 146"}));
}

TEST_F(TouchupStrokeTest, PathModeWaitsForEnterAndEnterWithoutPointsOnlyOpensAndClosesTheBracket)
{
    Brush->PathMode = 1;
    Brush->RestartPathOnPress = false;
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    // With a map set, the recording brush changes a texel at each application. Without that the
    // step would count as empty and be dropped, and the undo count after Enter would not rise.
    Brush->PaintedMap = Project->CreateMapSource();
    Brush->PaintedMap->Initialize(4, 4, const_cast<float*>(grey));
    const int undo = UndoNodes();
    Log.clear();
    ASSERT_TRUE(Press(-0.2f, 0.0f));
    EXPECT_EQ(CountOf("print Press [b]ENTER[/b] to apply the paint"), 1);
    EXPECT_TRUE(Release(-0.2f, 0.0f));
    ExpectNoThreads();
    ASSERT_TRUE(Press(0.2f, 0.0f));
    EXPECT_TRUE(Release(0.2f, 0.0f));
    EXPECT_EQ(CountOf("print Press [b]ENTER[/b] to apply the paint"), 1) << "only the path's first point";
    EXPECT_EQ(UndoNodes(), undo) << "no undo node before Enter";
    EXPECT_FALSE(BracketOpen());
    EXPECT_EQ(Brush->Points->Count(), 2);
    // 13 is the carriage return that Enter sends. Both stored points go into one application,
    // after which the path is emptied.
    Brush->OnKeyPress(nullptr, 13);
    EXPECT_EQ(UndoNodes(), undo + 1);
    EXPECT_FALSE(BracketOpen());
    EXPECT_EQ(Brush->Calls.size(), 1u);
    EXPECT_EQ(Brush->Points->Count(), 0);
    ExpectNoThreads();

    // Enter with no points: the bracket opens and closes at once, and with
    // nothing painted it leaves no step.
    Brush->OnKeyPress(nullptr, 13);
    EXPECT_EQ(UndoNodes(), undo + 1);
    EXPECT_FALSE(BracketOpen());
    EXPECT_EQ(Brush->Calls.size(), 1u);
    // Other keys, and Enter outside path mode, do nothing.
    Brush->OnKeyPress(nullptr, 'b');
    Brush->PathMode = 0;
    Brush->OnKeyPress(nullptr, 13);
    EXPECT_EQ(UndoNodes(), undo + 1);
}

TEST_F(TouchupStrokeTest, WithMirrorXTheBoxIsSymmetricAndReachesABrushPastEveryPoint)
{
    Project->MirrorX = true;
    // Asserted because setting the flag alone may not be enough for mirroring to take effect, and
    // the checks below would then fail for a misleading reason.
    ASSERT_TRUE(Project->CanMirrorX());
    ASSERT_TRUE(Press(0.2f, 0.1f));
    Drag(0.35f, 0.2f);
    Drag(0.5f, 0.3f);
    ASSERT_TRUE(Release(0.5f, 0.3f));
    ASSERT_EQ(Brush->Calls.size(), 1u);
    const float* box = Brush->Calls[0].Box;
    EXPECT_FLOAT_EQ(box[0], -box[2]);
    EXPECT_GE(box[2], 0.5f + Brush->BrushExtentX - 1e-6f);
    // Measured from the first drag's y of 0.2, so it is a looser bound than the press at 0.1 would
    // give.
    EXPECT_LE(box[1], 0.2f - Brush->BrushExtentY + 1e-6f);
    EXPECT_GE(box[3], 0.3f + Brush->BrushExtentY - 1e-6f);
    // The overlay holds the stroke's mirror image too.
    const unsigned char* o = Project->PaintOverlay.GetPixels();
    // The point (0.35, 0.2) lies on the stroke: row 120, column 135. Its mirror column is 200 - 1
    // - 135 = 64.
    const size_t row = size_t((0.2f + 1.0f) * 0.5f * kSize) * kSize;
    EXPECT_EQ(o[row + size_t((0.35f + 1.0f) * 0.5f * kSize)], o[row + kSize - 1 - size_t((0.35f + 1.0f) * 0.5f * kSize)]);
    // Guards the comparison above, which two empty pixels would also pass.
    EXPECT_NE(o[row + size_t((-0.35f + 1.0f) * 0.5f * kSize)], 0);
}

TEST_F(TouchupStrokeTest, ApplyPaintReachesEveryPaintableMeshOnceOrTwiceWithTheHighResolutionPass)
{
    // The extra meshes all overlap the stroke at different depths, so a mesh missing from the
    // calls was left out for its own state and not for its position.
    TKSN_Mesh* noUVs = AddMesh("NoUVs", Grid(2, 2, -0.5f, 0.5f, -0.5f, 0.5f, 0.3f, false));
    TKSN_Mesh* locked = AddMesh("Locked", Grid(2, 2, -0.5f, 0.5f, -0.5f, 0.5f, 0.4f, true));
    locked->GetOwnerObject()->SetCustomBooleanProperty("COMPLETELY_LOCKED", true);
    TKSN_Mesh* forced = AddMesh("Forced", Grid(2, 2, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, true));
    forced->ForceColorTextureDisplay = true;
    TKSN_Mesh* second = AddMesh("Second", Grid(2, 2, -0.5f, 0.5f, -0.5f, 0.5f, 0.6f, true));
    (void)noUVs;

    // Clears the recorded calls first, so each result belongs to one stroke under the settings of
    // that moment.
    auto stroke = [&] {
        Brush->Calls.clear();
        EXPECT_TRUE(Press(0.0f, 0.0f));
        Drag(0.1f, 0.0f);
        Drag(0.2f, 0.0f);
        EXPECT_TRUE(Release(0.2f, 0.0f));
        std::vector<std::pair<TKSN_Mesh*, bool>> calls;
        for (const TApplyCall& c : Brush->Calls) calls.emplace_back(c.Mesh, c.HighRes);
        return calls;
    };
    using TCalls = std::vector<std::pair<TKSN_Mesh*, bool>>;
    EXPECT_EQ(stroke(), (TCalls{{Paintable, false}, {second, false}}));
    Brush->ColourBlending = true;   // density 1 and colour: the high-resolution pass follows
    // A mesh gets both passes before the next mesh starts, and the order is part of the check.
    EXPECT_EQ(stroke(), (TCalls{{Paintable, false}, {Paintable, true}, {second, false}, {second, true}}));
    // Colour blending is still on here, so the density below 1 alone drops the high-resolution
    // pass.
    PaintBrushDensity = 0.9f;
    EXPECT_EQ(stroke(), (TCalls{{Paintable, false}, {second, false}}));
    Brush->ColourBlending = false;
    // A selection elsewhere keeps the meshes without one out.
    second->VertexInfo[0].Select = 1.0f;
    // The weight is written straight into the vertex, so the cached selection lists have to be
    // marked stale or the count would still come from the old ones.
    second->SelectedListsValid = false;
    ASSERT_GT(second->GetSelectedVertexCount(), 0);
    EXPECT_EQ(stroke(), (TCalls{{second, false}}));
    second->VertexInfo[0].Select = 0.0f;
    second->SelectedListsValid = false;

    // A stroke without strength applies nothing and still closes its bracket.
    PaintBrushStrength = 0.005f;
    EXPECT_EQ(stroke(), TCalls{});
    EXPECT_EQ(NonZeroStrengthCount, 0);
    EXPECT_FALSE(BracketOpen());
    ExpectNoThreads();
}

TEST_F(TouchupStrokeTest, TheSamplerKeepsEveryChangedPointerPositionInOrder)
{
    // The viewport's corner sits at window pixel (30, 40); a path keeps its
    // points past the release.
    View()->Resize(30, 40, kSize, kSize);
    Brush->PathMode = 1;
    Brush->RestartPathOnPress = false;
    SetPointerScript({{30, 40}, {30, 40}, {50, 40}, {50, 40}, {50, 90}, {130, 140}});
    PointerReads = 0;
    ASSERT_TRUE(Press(-1.0f, 1.0f));
    EXPECT_TRUE(SamplerRunning());
    // The script has six positions, so eight reads mean the sampler has finished with the last one
    // and moved on to repeats. The loop gives up after 5000 sleeps instead of hanging.
    for (int i = 0; i < 5000 && PointerReads < 8; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(PointerReads.load(), 8);
    ASSERT_TRUE(Drag(0.0f, 0.0f));
    std::vector<std::pair<float, float>> points;
    for (TKSN_Brush_Point* p : *Brush->Points) points.emplace_back(p->X, p->Y);
    // Pixel (50, 90) is 20 right and 50 down from the corner, so x = 20 / 100 - 1 = -0.8 and y = 1
    // - 50 / 100 = 0.5. The first pair is the press and the second the sampler's first read;
    // repeats are dropped, and the drag to the sampler's last position adds no second {0, 0}.
    const std::vector<std::pair<float, float>> expected = {
        {-1.0f, 1.0f}, {-1.0f, 1.0f}, {-0.8f, 1.0f}, {-0.8f, 0.5f}, {0.0f, 0.0f}};
    EXPECT_EQ(points, expected);
    for (int i = 0; i < Brush->Points->Count(); ++i) EXPECT_EQ((*Brush->Points)[i]->ListIndex, i);
    EXPECT_TRUE(Release(0.0f, 0.0f));
    ExpectNoThreads();
    // Applies the kept path, which the release left waiting.
    Brush->OnKeyPress(nullptr, 13);
}

TEST_F(TouchupStrokeTest, APressWhoseReleaseNeverCameEndsBeforeTheNextAndExitEndsARunningStroke)
{
    ASSERT_TRUE(Press(0.0f, 0.0f));
    Drag(0.1f, 0.0f);
    // The release went elsewhere; the next press finishes the old stroke first.
    ASSERT_TRUE(Press(0.3f, 0.0f));
    EXPECT_TRUE(WorkerRunning());
    EXPECT_TRUE(BracketOpen());
    EXPECT_TRUE(Brush->Calls.empty()) << "the abandoned stroke is not applied";
    // Exit during the stroke.
    CleanupOverlayWorkhorse();
    ExpectNoThreads();
    // The release that follows finds no thread and closes the bracket.
    EXPECT_TRUE(Release(0.3f, 0.0f));
    EXPECT_FALSE(BracketOpen());
    ExpectNoThreads();
}

// Seeded random presses, drags, releases, Enter keys, layer locks, path-mode
// switches and exits: after every release and exit no thread of the stroke
// runs, and a bracket is open only inside a started stroke.
TEST_F(TouchupStrokeTest, SeededRandomStrokesLeaveNoThreadBehind)
{
    TKSN_MapLayer* layer = AddMapLayer("L1");
    SetPointerScript({{10, 10}, {60, 80}, {120, 30}});
    // The fixed seed makes mt19937 give the same sequence on every run, so a failing step number
    // can be replayed.
    std::mt19937 random(64);
    // Reaches past the viewport's edges at -1 and 1, so strokes also start, pass and end outside
    // it.
    std::uniform_real_distribution<float> where(-1.2f, 1.2f);
    bool held = false;
    for (int step = 0; step < 1000; ++step) {
        SCOPED_TRACE(step);
        const unsigned op = random() % 100;
        if (op < 25) {
            Press(where(random), where(random));
            // Follows the button and not the stroke: it is set even when a locked layer refuses
            // the press.
            held = true;
        } else if (op < 60) {
            Drag(where(random), where(random));
        } else if (op < 80) {
            Release(where(random), where(random));
            held = false;
            ExpectNoThreads();
            if (Brush->PathMode == 0) {
                EXPECT_FALSE(BracketOpen());
            }
        } else if (op < 86) {
            Brush->OnKeyPress(nullptr, 13);
            // With the button down a stroke's threads may rightly be running, so they are only
            // checked when it is up.
            if (!held) ExpectNoThreads();
            EXPECT_FALSE(BracketOpen() && Brush->PathMode == 1);
        } else if (op < 93) {
            if (layer->IsLocked())
                layer->Unlock();
            else
                layer->Lock();
        } else if (op < 96) {
            // The mode changes only between strokes, so one that began outside path mode is not
            // released inside it.
            if (!held && !Brush->StrokeStarted) Brush->PathMode = 1 - Brush->PathMode;
        } else {
            CleanupOverlayWorkhorse();
            ExpectNoThreads();
        }
    }
    // The loop can stop with the button down or path points waiting; the release and Enter finish
    // either before the last check.
    Release(0.0f, 0.0f);
    Brush->OnKeyPress(nullptr, 13);
    ExpectNoThreads();
    EXPECT_FALSE(BracketOpen());
}

} // namespace
