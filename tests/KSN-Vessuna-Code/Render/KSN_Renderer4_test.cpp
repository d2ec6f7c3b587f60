// The renderer without a display: its utilities, the software renders of the
// driver and the software node views, the brush-tile rasterisers and the quick
// render's frame-wide state. Software renders preset the background image, so
// no OpenGL call is made.
#include "KSN_MapLayer.h"
#include "KSN_QuickRender.h"
#include "KSN_RasterizeTriangle.h"
#include "KSN_RendererScene.h"
#include "KSN_RendererUtils.h"
#include "KsnTestSupport.h"
#include "KsnTestWx.h"
#include "GuiTheme.h"
#include "OS.h"
#include "QOROctree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace RenderTest;

namespace {

// Drives the renderer, its raster helpers and the quick render's subdivision in-process and
// compares exact bytes, depths and fragment counts. A typical test on the main fixture adds
// meshes, prepares the set-up, changes flags on it, renders, and then reads the finished image
// back. Preparing resets the set-up to defaults, so a test's own flags have to come after it, and
// images are read after the join. Object list, project hooks, application and transparent-quad
// lists are process-wide, so the fixtures install and reset them around each test. The brush-tile
// tests call the triangle rasterisers directly on a small buffer, and the subdivision tests run on
// a fixture that creates no application.
constexpr int Size = 64;

// The application object takes its folders from the toolkit's base, which is
// initialised once for the whole run.
[[maybe_unused]] const auto* const Registered = KsnRegisterWxBase({"KSN_Render_tests"});

// Holds what a render reads: meshes, map sources, set-up and renderer. One set-up serves several
// renders within a test, so results that must outlive the next Prepare are copied out first.
class RendererSoftware : public ::testing::Test {
protected:
    // The order matters: the box recorder is installed and HOME redirected before the application
    // is constructed, so its start-up notice is recorded and its folder lands in the temporary
    // store.
    void SetUp() override
    {
        InstallSceneHooks();
        OS.SetDialogProvider(&Boxes);
        ASSERT_TRUE(Store.Open("ksn_render_"));
        // The application's data folder goes into this test's own folder.
        const char* home = std::getenv("HOME");
        // Copied into a string at once, because the pointer from getenv may no longer be valid
        // after the setenv that follows.
        SavedHome = home ? home : "";
        std::filesystem::create_directories(Store.Folder / "home");
        ::setenv("HOME", (Store.Folder / "home").c_str(), 1);
        App = new TKSN_Application("Kestrune");
        Boxes.Boxes.clear();   // the first start's driver notice
        Completed = 0;
    }
    // Taken down from user to used: the renderer goes while the objects and set-up it was given
    // still exist, and the temporary folder goes last, after the application and the HOME that
    // pointed into it. The map sources are fixture members and so outlive the meshes cleared here.
    void TearDown() override
    {
        // Destroyed first, since it was handed a pointer to the set-up and walks the global object
        // list.
        Renderer.reset();
        Objects.clear();
        RemoveSceneHooks();
        delete App;
        App = nullptr;
        ::setenv("HOME", SavedHome.c_str(), 1);
        OS.SetDialogProvider(nullptr);
        Store.Close();
    }

    // The fixture owns the object and g_Objects gets a plain pointer. That pointer survives later
    // additions, because a growing vector moves the unique_ptrs and not the objects behind them.
    TKSN_Object* Add(std::unique_ptr<TKSN_Object> object)
    {
        Objects.push_back(std::move(object));
        g_Objects.push_back(Objects.back().get());
        // Read back from the vector, as the parameter is empty after the move.
        return Objects.back().get();
    }

    // A software set-up of w × h pixels over a grey background.
    void Prepare(int viewMode, int w = Size, int h = Size)
    {
        TKSN_Viewport viewport;
        viewport.Resize(0, 0, w, h);
        // Comes before the assignments below, which override some of the defaults it sets.
        Setup.InitializeDefaults(&viewport);
        Setup.RenderingType = KSN_RENDERING_SOFTWARE;
        Setup.ViewMode = viewMode;
        // One thread unless a test asks for more; the thread-count test compares the other counts
        // with this one.
        Setup.ThreadCount = 1;
        Setup.UseLighting = false;
        Setup.BackgroundImage.SetDimensions(w, h, 3);
        // A zero-sized image has no pixels to clear, and the zero-sized render test comes through
        // here.
        if (w > 0 && h > 0) Setup.BackgroundImage.ClearToValue(40);
        // Marks the grey image as ready, which keeps the render from drawing a background and
        // grabbing it from the screen.
        Setup.BackgroundGridValid = true;
        // The lambda captures nothing and finds its counter through the integer argument.
        // Counting, rather than setting a flag, lets tests tell one completion from two.
        Setup.OnRenderComplete = [](intptr_t data) { ++*reinterpret_cast<int*>(data); };
        Setup.OnRenderCompleteData = intptr_t(&Completed);
    }

    // Uses a fresh renderer for each call. It returns after the join, so the image, the depth
    // buffer and Completed can be read from the test without locking.
    void Render()
    {
        Renderer = std::make_unique<TKSN_Renderer4>();
        Renderer->RenderImage(&Setup);
        Renderer->WaitForCompletion();
    }

    // Four bytes a pixel, with the last at 0 where nothing was drawn. The row length is the
    // constant Size, so this fits only images prepared at the default width: Pixel(1, 2) starts at
    // byte (2 × 64 + 1) × 4 = 516. Row 0 is the bottom one.
    const uint8_t* Pixel(int x, int y) { return Setup.RenderedImage.GetPixels() + (y * Size + x) * 4; }

    // Links by ID in two steps: the material channel names the mesh's map binding, and the binding
    // names the source. The source therefore has to stay alive while the mesh is drawn, which
    // Sources takes care of.
    TQORMaterialMapSource* BindColorMap(TKSN_Object* object, int w, int h, const std::vector<uint8_t>& rgb)
    {
        Sources.push_back(std::make_unique<TQORMaterialMapSource>());
        TQORMaterialMapSource* source = Sources.back().get();
        // A local copy supplies the non-const pixel pointer that the const argument cannot.
        std::vector<uint8_t> copy = rgb;
        source->InitializeWithPixelData(w, h, copy.data());
        auto* binding = new TQORMaterialMap();
        binding->SetMapSource(source->GetID());
        object->Mesh->MaterialMaps->Add(binding);
        object->Mesh->GetMaterial(0)->GetChannelFromName("Color")->SetMapID(int(binding->GetID()));
        return source;
    }

    // Collects message boxes as text, so a test can check what was reported, and how often,
    // without a window.
    TBoxRecorder Boxes;
    TTempStoreFolder Store;
    std::string SavedHome;
    TKSN_RenderSetup Setup;
    std::unique_ptr<TKSN_Renderer4> Renderer;
    std::vector<std::unique_ptr<TKSN_Object>> Objects;
    // Owns the sources that mesh bindings refer to by ID.
    std::vector<std::unique_ptr<TQORMaterialMapSource>> Sources;
    // Completion callbacks counted since the last reset; its address is passed to the set-up in
    // Prepare.
    int Completed = 0;
};

// [SECTION] Utilities

TEST_F(RendererSoftware, BackgroundPatternAlternatesTheTwoGridColoursAtFullBrightness)
{
    // Fractions that do not land on whole bytes, so the expected values also fix the rounding.
    const float c1[3] = {1.0f, 0.5f, 0.0f}, c2[3] = {0.0f, 0.25f, 1.0f};
    std::memcpy(App->textureGridColor1, c1, sizeof c1);
    std::memcpy(App->textureGridColor2, c2, sizeof c2);
    // The brightness is a global shared with other tests, so it is saved here and put back at the
    // end.
    const float saved = QORglutWigits_InterfaceBrightness;
    QORglutWigits_InterfaceBrightness = 1.0f;
    InvalidateBackgroundPattern();
    SetupBackgroundPatternIfNecessary();
    // Channels are truncated, not rounded: 0.5 × 255 = 127.5 gives 127, and 0.25 × 255 = 63.75
    // gives 63.
    const uint8_t C1[3] = {255, 127, 0}, C2[3] = {0, 63, 255};
    const struct {
        int x, y;
        // The parity of x + y picks the colour: even sums such as 7 + 7 take the second, odd sums
        // such as 7 + 6 the first.
        const uint8_t* expected;
    } cases[] = {{0, 0, C2}, {1, 1, C2}, {1, 0, C1}, {0, 1, C1}, {7, 7, C2}, {7, 6, C1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // The pattern is 8 pixels wide with 3 bytes each, so pixel (7, 6) starts at byte (6 × 8 +
        // 7) × 3 = 165.
        EXPECT_EQ(0, std::memcmp(BackgroundPattern + (c.y * 8 + c.x) * 3, c.expected, 3));
    }
    // Built once: a colour change shows only after an invalidation.
    App->textureGridColor2[0] = 1.0f;
    SetupBackgroundPatternIfNecessary();
    // Byte 0 is the red of pixel (0, 0), which has the second colour. It keeps the old 0 although
    // the application's colour is now 1.0, and turns to 255 only after the invalidation below.
    EXPECT_EQ(BackgroundPattern[0], 0);
    TKSN_RenderSetup::InvalidateBackgroundPattern();
    EXPECT_FALSE(BackgroundPatternInitialized);
    SetupBackgroundPatternIfNecessary();
    EXPECT_EQ(BackgroundPattern[0], 255);
    QORglutWigits_InterfaceBrightness = saved;
    // Drops the pattern built with this test's colours, so that the next user builds its own.
    InvalidateBackgroundPattern();
}

// Each case is a box of normals from min to max, and a node may be skipped only if no normal in
// its box can face the viewer. With the view along +z the largest z decides: −0.9 rejects the
// slightly spread box, while 0.2 keeps the one across the silhouette. A product of exactly 0
// passes.
TEST(RendererUtilities, DirectionTestPassesNodesThatMayFaceTheViewer)
{
    float view[3] = {0, 0, 1};
    const struct {
        const char* name;
        float min[3], max[3];
        bool expected;
    } cases[] = {
        {"facing", {0, 0, 1}, {0, 0, 1}, true},
        {"reversed view", {0, 0, -1}, {0, 0, -1}, false},
        {"perpendicular", {1, 0, 0}, {1, 0, 0}, true},
        {"origin box", {0, 0, 0}, {0, 0, 0}, true},
        {"away, slightly spread", {-0.1f, -0.1f, -1}, {0.1f, 0.1f, -0.9f}, false},
        {"spread across the silhouette", {-1, 0, -1}, {1, 0, 0.2f}, true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TestOctreeNodeAgaistDirectionVector(c.min, c.max, nullptr, nullptr, 0, view, nullptr), c.expected);
    }
    // The viewports register it with the octree's services.
    KSN_RegisterViewportOctreeServices();
    TKSN_Viewport viewport;
    float away[3] = {0, 0, -1}, towards[3] = {0, 0, 1};
    // Asserted rather than expected, because the next lines call through this pointer.
    ASSERT_NE(KSN_GetViewportOctreeServices().NormalsMayFaceViewer, nullptr);
    EXPECT_FALSE(KSN_GetViewportOctreeServices().NormalsMayFaceViewer(&viewport, away, away));
    EXPECT_TRUE(KSN_GetViewportOctreeServices().NormalsMayFaceViewer(&viewport, towards, towards));
}

// Equal pointers show that asking for the same height again does not reallocate. A different
// height changes the row count, and height 0 leaves a null table.
TEST(RendererUtilities, ScanlineMutexesKeepTheirTableForTheSameHeight)
{
    TKSN_ScanlineMutexes table;
    EXPECT_EQ(table.RowCount, 0);
    table.SetHeight(16);
    std::mutex* first = table.RowMutexes;
    ASSERT_NE(first, nullptr);
    table.SetHeight(16);
    EXPECT_EQ(table.RowMutexes, first);
    // Row 15 is the last valid row of a table of height 16.
    table.Row(15).lock();
    table.Row(15).unlock();
    table.SetHeight(4);
    EXPECT_EQ(table.RowCount, 4);
    table.SetHeight(0);
    EXPECT_EQ(table.RowMutexes, nullptr);
    InitPaintScanlineMutexes(3);
    EXPECT_EQ(PaintScanlineMutexes.RowCount, 3);
    // Leaves the shared paint table empty again for whatever runs next.
    InitPaintScanlineMutexes(0);
}

// Layer flags hold layer k + 1 in bit k, so bits 2 and 6 stand for layers 3 and 7, and a polygon
// without flags falls back to layer 0.
TEST_F(RendererSoftware, PolygonLayerPrefersLockedThenCurrentThenHighest)
{
    // Static, because the hooks are captureless lambdas and can reach only variables with static
    // storage.
    static TKSN_Layer layers[32];
    static int current = 0;
    for (int i = 0; i < 32; ++i) {
        layers[i].Locked = false;
        layers[i].Index = i;
    }
    TKSN_RendererProjectHooks hooks = KSN_GetRendererProjectHooks();
    hooks.GetPolygonLayer = [](int i) { return &layers[i]; };
    hooks.GetCurrentPolygonLayerIndex = [] { return current; };
    KSN_SetRendererProjectHooks(hooks);
    TKSN_Object* object = Add(MakeSquare(0, 0, 0.5f));
    TKSN_Mesh* mesh = object->Mesh.get();
    const struct {
        const char* name;
        uint32_t flags;
        // A locked value of 0 means that no layer is locked in that case.
        int locked, currentLayer, expected;
    } cases[] = {
        {"no layer", 0, 0, 0, 0},
        {"highest", (1u << 2) | (1u << 6), 0, 0, 7},
        {"current holds it", (1u << 2) | (1u << 6), 0, 3, 3},
        {"current does not", (1u << 2), 0, 5, 3},
        {"locked beats current", (1u << 2) | (1u << 6), 3, 7, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mesh->Polygons[0].LayerFlags = c.flags;
        // Clears the lock left by the previous case before this case's own is set.
        for (auto& l : layers) l.Locked = false;
        if (c.locked) layers[c.locked].Locked = true;
        current = c.currentLayer;
        EXPECT_EQ(ChoosePolygonLayer(mesh, 0), &layers[c.expected]);
    }
}

// [SECTION] Depth-tested line and vertex overlay

TEST(RendererLine, VerticalLineDrawsRowsUpToButNotIncludingItsEnd)
{
    std::vector<uint8_t> pixels(Size * Size * 4, 0);
    // Greater depth is nearer: over a buffer of 0 a line at depth 0.5 is drawn, and over the 0.9
    // stored further down the same depth is hidden.
    std::vector<float> depth(Size * Size, 0.0f);
    const float a[3] = {20.5f, 10.0f, 0.5f}, b[3] = {20.5f, 20.0f, 0.5f}, color[3] = {1, 0, 0};
    Rasterize_Line_R4(a, b, color, Size, Size, Size, pixels.data(), 4, depth.data());
    for (int y = 0; y < Size; ++y) {
        SCOPED_TRACE(y);
        // From y = 10 to y = 20 the rows 10 to 19 are painted, ten in all, so lines joined end to
        // start do not paint the shared row twice.
        EXPECT_EQ(pixels[(y * Size + 20) * 4], (y >= 10 && y < 20) ? 255 : 0);
        EXPECT_EQ(pixels[(y * Size + 20) * 4 + 3], (y >= 10 && y < 20) ? 255 : 0);
    }
    // A line in the outer frame, and one behind the stored depth, draw nothing.
    std::vector<uint8_t> before = pixels;
    // Column 0 belongs to the one-pixel outer frame. The depth there is still 0, so the frame rule
    // alone keeps this line from being drawn.
    const float f0[3] = {0.5f, 0, 0.5f}, f1[3] = {0.5f, 63, 0.5f};
    Rasterize_Line_R4(f0, f1, color, Size, Size, Size, pixels.data(), 4, depth.data());
    std::fill(depth.begin(), depth.end(), 0.9f);
    const float h0[3] = {5, 30, 0.5f}, h1[3] = {50, 30, 0.5f};
    Rasterize_Line_R4(h0, h1, color, Size, Size, Size, pixels.data(), 4, depth.data());
    // Comparing the whole buffer also catches a stray write away from either line.
    EXPECT_EQ(pixels, before);
}

// [SECTION] Software renders

TEST_F(RendererSoftware, EmptyProjectRendersTheBackgroundAndCompletesOnce)
{
    // The first pass has no object at all. The second adds one but uses a mode that the software
    // renderer draws nothing for, so both must end in the bare background.
    for (int mode : {KSN_VIEWMODE_CURRENT_MAP_CHANNEL, KSN_VIEWMODE_DEFAULT}) {
        SCOPED_TRACE(mode);
        Completed = 0;
        Prepare(mode);
        // Asks for the separate colour image that is checked below beside the combined one.
        Setup.SplitRenderedImage = true;
        if (mode == KSN_VIEWMODE_DEFAULT) Add(MakeSquare(0, 0, 0.5f));   // no software view: nothing drawn
        Render();
        EXPECT_FALSE(Setup.Rendering);
        EXPECT_FALSE(Renderer->IsRendering());
        EXPECT_EQ(Completed, 1);
        for (int i = 0; i < Size * Size; ++i) {
            const uint8_t* p = Setup.RenderedImage.GetPixels() + i * 4;
            // 40 is the grey that Prepare filled in, and a last byte of 0 marks the pixel as not
            // drawn.
            ASSERT_EQ(p[0], 40);
            ASSERT_EQ(p[3], 0);
        }
        ASSERT_EQ(Setup.RenderedColorImage.GetWidth(), Size);
        EXPECT_EQ(Setup.RenderedColorImage.GetPixels()[0], 40);
        Renderer->WaitForCompletion();   // joined already: nothing more happens
        EXPECT_EQ(Completed, 1);
        // Turns an unexpected message box into a failure that shows its text.
        for (const auto& box : Boxes.Boxes) ADD_FAILURE() << box;
    }
}

// Cancelling and waiting have to be harmless before the first render. A picture of no size still
// counts as a finished render, so the callback runs once although there are no pixels.
TEST_F(RendererSoftware, CancelOnAnIdleRendererAndAZeroSizedRenderDoNothing)
{
    TKSN_Renderer4 idle;
    idle.CancelRender();
    idle.WaitForCompletion();
    EXPECT_FALSE(idle.IsRendering());
    Add(MakeSquare(0, 0, 0.5f));
    Prepare(KSN_VIEWMODE_CURRENT_MAP_CHANNEL, 0, 0);
    Render();
    EXPECT_EQ(Setup.RenderedImage.GetWidth(), 0);
    EXPECT_EQ(Setup.RenderedImage.GetPixels(), nullptr);
    EXPECT_FALSE(Setup.Rendering);
    EXPECT_EQ(Completed, 1);
}

// Projects the quad's corners with the set-up's own matrix and classifies each pixel centre as
// inside or outside. The quad sits off centre, so a mirrored image would not match.
TEST_F(RendererSoftware, MapViewCoversExactlyTheQuadWithOpaquePixels)
{
    TKSN_Object* object = Add(MakeSquare(0.1f, -0.05f, 0.45f));
    // Texels run from the bottom row up: red and green below, blue and white above.
    BindColorMap(object, 2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    Prepare(KSN_VIEWMODE_CURRENT_MAP_CHANNEL);
    Render();
    ASSERT_EQ(Completed, 1);
    float lo[2], hi[2];
    const float* v = object->Mesh->resolvedVertices;
    ToPixel(Setup, v, lo);
    // Three floats a vertex, so +6 is vertex 2, the corner diagonally opposite vertex 0.
    ToPixel(Setup, v + 6, hi);
    int covered = 0;
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x) {
            const float cx = x + 0.5f, cy = y + 0.5f;
            // Centres within 0.01 pixel of an edge are left unjudged, since rounding may put them
            // on either side.
            const float margin = 0.01f;
            const bool inside = cx > lo[0] + margin && cx < hi[0] - margin && cy > lo[1] + margin && cy < hi[1] - margin;
            const bool outside = cx < lo[0] - margin || cx > hi[0] + margin || cy < lo[1] - margin || cy > hi[1] + margin;
            if (inside) {
                ++covered;
                ASSERT_EQ(Pixel(x, y)[3], 255) << x << "," << y;
            } else if (outside) {
                ASSERT_EQ(Pixel(x, y)[3], 0) << x << "," << y;
                ASSERT_EQ(Pixel(x, y)[0], 40);
            }
        }
    // Keeps the test from passing on a quad too small to have interior pixels.
    EXPECT_GT(covered, 400);
    // The map shows: the lower left texel is red, the upper right white.
    const uint8_t* corner = Pixel(int(lo[0]) + 2, int(lo[1]) + 2);
    // Two pixels in from the corner the colour may already be blended with its neighbours, hence
    // bounds and not exact values.
    EXPECT_GT(corner[0], 200);
    EXPECT_LT(corner[1], 60);
    const uint8_t* far = Pixel(int(hi[0]) - 2, int(hi[1]) - 2);
    EXPECT_GT(far[1], 200);
}

// Short of memory for thread stacks (a huge map, a capped address space),
// the render and its bands are drawn on the calling thread, to the same
// image; a band thread that could not start ended the program.
TEST_F(RendererSoftware, WithoutThreadsToBeHadTheImageIsDrawnHereAlike)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' own mappings need room the capped address space leaves
    // nobody.
    GTEST_SKIP() << "needs an address space without a sanitizer's reservations";
#endif
    TKSN_Object* object = Add(MakeSquare(0.1f, -0.05f, 0.45f));
    BindColorMap(object, 2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    Prepare(KSN_VIEWMODE_CURRENT_MAP_CHANNEL);
    Setup.ThreadCount = 4;
    Render();
    ASSERT_EQ(Completed, 1);
    // Copied out, because the second Prepare and render reuse the same images.
    const std::vector<uint8_t> reference(Setup.RenderedImage.GetPixels(),
                                         Setup.RenderedImage.GetPixels() + Size * Size * 4);
    Completed = 0;
    // Prepared in the parent, so that the child has only the render itself to do under the limit.
    Prepare(KSN_VIEWMODE_CURRENT_MAP_CHANNEL);
    Setup.ThreadCount = 4;

    // The address-space limit and the default stack size last as long as the process, so they are
    // set in a child. It leaves through _exit, which skips the test framework's and the fixture's
    // clean-up, and its code tells the outcome: 0 same image, 1 different, 3 a thread could start,
    // 4 limit not set, 5 the render threw.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Room for the render's own allocations, none for a thread's stack.
        long pages = 0;
        // The first number in statm is the process's whole address space, counted in pages.
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        // Current size plus 2 MiB. With 50,000 pages of 4096 bytes that is 204,800,000 + 2,097,152
        // bytes, far too little for another 64 MiB stack.
        const rlim_t room = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (2u << 20);
        const rlimit limit{room, room};
        // Stacks larger than any the parent's threads left in the C
        // library's cache: each new thread must map its own.
        pthread_attr_t large;
        // Set before the limit, and as the default, so that threads started inside the renderer
        // use this stack size as well.
        if (pthread_attr_init(&large) != 0 || pthread_attr_setstacksize(&large, size_t(64) << 20) != 0 ||
            pthread_setattr_default_np(&large) != 0)
            ::_exit(4);
        if (pages <= 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(4);
        try {
            // Proves the premise first: if a thread can still start, the render below would show
            // nothing about the fallback.
            std::thread probe([] {});
            probe.join();
            ::_exit(3);   // threads can still be had: the case is not made
        } catch (const std::system_error&) {
        }
        try {
            Render();
        } catch (...) {
            ::_exit(5);
        }
        // The callback must have run once in the child too, which is why Completed was reset
        // before the fork.
        const bool same = Completed == 1 &&
                          std::memcmp(Setup.RenderedImage.GetPixels(), reference.data(), reference.size()) == 0;
        ::_exit(same ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked first, because WEXITSTATUS has a meaning only for a child that exited by itself.
    ASSERT_TRUE(WIFEXITED(status)) << "the render ended the process (signal " << WTERMSIG(status) << ")";
    EXPECT_NE(WEXITSTATUS(status), 3) << "the address-space limit left room for a thread";
    EXPECT_NE(WEXITSTATUS(status), 4) << "the limit could not be set";
    EXPECT_NE(WEXITSTATUS(status), 5) << "the render threw for want of a thread";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the image drawn without threads differs";
}

// The touch-up brushes read their surface through the current-layer view:
// in a project without map layers that is the channel's own map, the one a
// stroke paints, not a blank surface.
TEST_F(RendererSoftware, CurrentLayerViewWithoutMapLayersShowsTheChannelsMap)
{
    TKSN_Object* object = Add(MakeSquare(0.1f, -0.05f, 0.45f));
    BindColorMap(object, 2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    Prepare(KSN_VIEWMODE_CURRENT_MAP_LAYER);
    Render();
    ASSERT_EQ(Completed, 1);
    // No map-layer group is hooked up here, so the renderer finds no current layer and the view
    // falls back to the channel's map.
    EXPECT_EQ(Renderer->CurrentMapLayer, nullptr);
    float lo[2];
    ToPixel(Setup, object->Mesh->resolvedVertices, lo);
    const uint8_t* corner = Pixel(int(lo[0]) + 2, int(lo[1]) + 2);
    EXPECT_GT(corner[0], 200);
    EXPECT_LT(corner[1], 60);
    EXPECT_LT(corner[2], 60) << "the lower left texel is red, not the blank surface's white";
    EXPECT_EQ(corner[3], 255);
}

// The project's map layers as the renderer finds them: `layers` with one
// new layer, which is answered. The test sets the hook back to null.
TKSN_MapLayer* UseMapLayers(TKSN_MapLayerGroup& layers)
{
    // The hook takes no captures, so it reaches the caller's group through this static pointer.
    // The group itself stays the caller's, often a local, so the hook must be cleared before that
    // group goes away.
    static TKSN_MapLayerGroup* group = nullptr;
    group = &layers;
    auto* layer = new TKSN_MapLayer();
    layers.AddItem(layer);
    QORMaterialMapSource_ProjectHooks.GetMapLayerGroup = [] { return group; };
    return layer;
}

// A current map layer that holds nothing on the map yet shows a clear
// surface: blur and smudge read this view, and the blank white it showed
// (alpha 255) spread over the layers below.
TEST_F(RendererSoftware, CurrentLayerViewOfALayerWithoutAnImageIsClear)
{
    TKSN_MapLayerGroup layers;
    TKSN_MapLayer* empty = UseMapLayers(layers);
    TKSN_Object* object = Add(MakeSquare(0.1f, -0.05f, 0.45f));
    BindColorMap(object, 2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    // The colour map is bound all the same: red or white pixels here would mean that the view fell
    // back to it instead of showing the empty layer.
    Prepare(KSN_VIEWMODE_CURRENT_MAP_LAYER);
    Render();
    ASSERT_EQ(Completed, 1);
    EXPECT_EQ(Renderer->CurrentMapLayer, empty);
    float lo[2], hi[2];
    ToPixel(Setup, object->Mesh->resolvedVertices, lo);
    ToPixel(Setup, object->Mesh->resolvedVertices + 6, hi);
    int covered = 0;
    // Stays two pixels inside the projected quad, so the edges do not matter.
    for (int y = int(lo[1]) + 2; y < int(hi[1]) - 2; ++y)
        for (int x = int(lo[0]) + 2; x < int(hi[0]) - 2; ++x, ++covered) ASSERT_EQ(Pixel(x, y)[3], 0) << x << "," << y;
    EXPECT_GT(covered, 300);
    // The hook leads to the local group above, which ends with this scope.
    QORMaterialMapSource_ProjectHooks.GetMapLayerGroup = nullptr;
}

// Several threads may draw overlapping nodes into the same pixels, so the result must not depend
// on who comes first. Colours and depths are compared bit for bit against the single-threaded
// render.
TEST_F(RendererSoftware, ImagesDoNotDependOnTheThreadCount)
{
    // Two grids of 12 × 12 quads, one tilted through the other, so that many
    // nodes of both overlap on screen at different depths.
    for (int g = 0; g < 2; ++g) {
        std::vector<float> xyz, uv;
        std::vector<TPoly> polys;
        const int n = 12;
        for (int y = 0; y <= n; ++y)
            for (int x = 0; x <= n; ++x) {
                // Thirteen points a side: x = 0 gives −0.9 and x = 12 gives 0.9.
                const float fx = -0.9f + 1.8f * x / n, fy = -0.9f + 1.8f * y / n;
                // The second grid has z = 0.6 × x and crosses the flat one at x = 0, so each grid
                // is in front on one half of the picture.
                xyz.insert(xyz.end(), {fx, fy, g == 0 ? 0.0f : 0.6f * fx});
                uv.insert(uv.end(), {float(x) / n, float(y) / n});
            }
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Rows hold n + 1 = 13 vertices. For x = 1, y = 0 the quad is 1, 2, 15, 14,
                // running around its outline.
                const int a = y * (n + 1) + x;
                polys.push_back({{a, a + 1, a + n + 2, a + n + 1}});
            }
        TKSN_Object* object = Add(MakeObject(xyz, uv, polys));
        object->Mesh->SetMaxOctreeDepth(3);
        std::vector<uint8_t> map(16 * 16 * 3);
        // Neighbouring bytes differ, and the two grids get different maps, so a pixel won by the
        // wrong grid shows up in the colours.
        for (size_t i = 0; i < map.size(); ++i) map[i] = uint8_t((i * 37 + g * 101) & 0xff);
        BindColorMap(object, 16, 16, map);
    }
    std::vector<uint8_t> reference;
    std::vector<float> referenceDepth;
    // The first count makes the reference. The others include 0 and, with 100, more threads than
    // the picture has rows.
    for (int threads : {1, 0, 2, 7, 100}) {
        SCOPED_TRACE(threads);
        Prepare(KSN_VIEWMODE_CURRENT_MAP_CHANNEL);
        Setup.UseLighting = true;
        Setup.DrawWireframe = true;
        Setup.DrawVertexOverlay = true;
        Setup.ThreadCount = threads;
        Render();
        ASSERT_EQ(Completed, 1);
        // With few nodes there would be little overlap to get wrong, and equal images would prove
        // little.
        ASSERT_GT(Setup.NodeList.size(), 4u) << "the scene should spread over many nodes";
        Completed = 0;
        const uint8_t* p = Setup.RenderedImage.GetPixels();
        std::vector<uint8_t> image(p, p + Size * Size * 4);
        // The depth buffer is compared too: a pixel can have the right colour by chance and still
        // hold the wrong surface's depth.
        const float* d = Setup.DepthBuffer.GetDataFloat();
        std::vector<float> depth(d, d + Size * Size);
        if (reference.empty()) {
            reference = image;
            referenceDepth = depth;
            continue;
        }
        EXPECT_EQ(image, reference);
        EXPECT_EQ(depth, referenceDepth);
    }
}

TEST_F(RendererSoftware, FlatShadedUnselectedQuadIsLitAtHalfShadeOnBothTriangles)
{
    // Quad 0 unselected, quad 1 selected, so that the mesh has a selection.
    TKSN_Object* object = Add(MakeObject({-0.8f, -0.4f, 0, -0.1f, -0.4f, 0, -0.1f, 0.4f, 0, -0.8f, 0.4f, 0,
                                          0.1f, -0.4f, 0, 0.8f, -0.4f, 0, 0.8f, 0.4f, 0, 0.1f, 0.4f, 0},
                                         {}, {{{0, 1, 2, 3}}, {{4, 5, 6, 7}}}));
    TKSN_Mesh* mesh = object->Mesh.get();
    // The selection is set on both the vertices and the polygon. The test reads its result from
    // the unselected quad, which is dimmed next to a selected one.
    for (int v = 4; v < 8; ++v) mesh->VertexInfo[v].Select = 1.0f;
    mesh->Polygons[1].Select = 1.0f;
    App->selectionType = eSelectionType_Polygon;
    Prepare(KSN_VIEWMODE_CURRENT_MAP_CHANNEL);
    Setup.UseLighting = true;
    Setup.FlatShading = true;
    Render();
    ASSERT_GE(mesh->GetSelectedVertexCount(), 1);
    float lo[2], hi[2];
    ToPixel(Setup, mesh->resolvedVertices, lo);
    ToPixel(Setup, mesh->resolvedVertices + 6, hi);
    // Below and above the diagonal: one pixel in each triangle of the fan.
    const uint8_t* a = Pixel(int(hi[0]) - 2, int(lo[1]) + 2);
    // The fan splits the quad along the diagonal from vertex 0 to vertex 2. The first sample lies
    // near vertex 1 and this one near vertex 3, so a shade applied to one triangle alone would
    // show.
    const uint8_t* b = Pixel(int(lo[0]) + 2, int(hi[1]) - 2);
    // Half of full white, 127.5, cut to a whole byte.
    EXPECT_EQ(a[0], 127);
    EXPECT_EQ(b[0], 127);
    float slo[2];
    // Float 12 is where vertex 4 starts, the first corner of the selected quad.
    ToPixel(Setup, mesh->resolvedVertices + 12, slo);
    EXPECT_GE(Pixel(int(slo[0]) + 3, int(slo[1]) + 3)[0], 250) << "the selected quad is lit at full shade";
}

TEST_F(RendererSoftware, PentagonDrawsThreeTrianglesAndTwoCornersNothing)
{
    // A convex pentagon: its fan (0 1 2) (0 2 3) (0 3 4) covers all of it.
    std::vector<float> xyz;
    for (int k = 0; k < 5; ++k) {
        // Starts at the top, 90 degrees, and goes on by 72 degrees a corner.
        const float a = 1.5707963f + 6.2831853f * k / 5;
        xyz.insert(xyz.end(), {0.8f * std::cos(a), 0.8f * std::sin(a), 0.0f});
    }
    // Vertices 5 and 6 belong to the two-cornered polygon, which has no area and must leave its
    // pixels untouched.
    xyz.insert(xyz.end(), {0.9f, 0.9f, 0, 0.95f, 0.9f, 0});
    TKSN_Object* object = Add(MakeObject(xyz, {}, {{{0, 1, 2, 3, 4}}, {{5, 6}}}));
    Prepare(KSN_VIEWMODE_CURRENT_MAP_CHANNEL);
    Render();
    float c[5][2];
    for (int k = 0; k < 5; ++k) ToPixel(Setup, object->Mesh->resolvedVertices + 3 * k, c[k]);
    // Sample the centroid of each fan triangle.
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        // Triangle t uses corners 0, t + 1 and t + 2, so t = 2 samples the middle of 0, 3, 4.
        // Losing any triangle of the fan uncovers one of the three samples.
        const float x = (c[0][0] + c[t + 1][0] + c[t + 2][0]) / 3, y = (c[0][1] + c[t + 1][1] + c[t + 2][1]) / 3;
        EXPECT_EQ(Pixel(int(x), int(y))[3], 255);
    }
    float e[2];
    ToPixel(Setup, object->Mesh->resolvedVertices + 15, e);
    EXPECT_EQ(Pixel(int(e[0]), int(e[1]))[3], 0);
}

// Places the quad's corners on chosen pixels by running the projection backwards. A first render
// is needed for this, since the matrix is read from the set-up afterwards.
TEST_F(RendererSoftware, VertexOverlayLeavesTheOuterPixelFrameAlone)
{
    // Vertices on column 0 and row 63 lie within a pixel of the border;
    // those on column 40 and row 20 inside.
    TKSN_Object* object = Add(MakeSquare(0, 0, 0.5f));
    Prepare(KSN_VIEWMODE_CURRENT_MAP_CHANNEL);
    Render();   // gives the set-up's matrix
    const float* M = Setup.Viewport.CombinedMatrix;
    // Inverts pixel = (M[0] × x + M[12] + 1) / 2 × Size: pixel 0.5 becomes −0.984375 before the
    // offset and scale are undone. It relies on x and y not mixing in the matrix and on the quad
    // lying at z = 0.
    auto worldX = [&](float px) { return ((px / Size) * 2.0f - 1.0f - M[12]) / M[0]; };
    auto worldY = [&](float py) { return ((py / Size) * 2.0f - 1.0f - M[13]) / M[5]; };
    float* v = object->Mesh->resolvedVertices;
    const float x0 = worldX(0.5f), x1 = worldX(40.5f), y0 = worldY(20.5f), y1 = worldY(63.5f);
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int k = 0; k < 4; ++k) {
        v[3 * k] = corners[k][0];
        v[3 * k + 1] = corners[k][1];
    }
    // The vertices were moved behind the mesh's back, so the octree built by the first render no
    // longer fits them.
    object->Mesh->InvalidateOctree();
    const float wire[3] = {0, 1, 0};
    // Static, so that the captureless hook below can read it.
    static float s_wire[3];
    std::memcpy(s_wire, wire, sizeof wire);
    TKSN_RendererProjectHooks hooks = KSN_GetRendererProjectHooks();
    hooks.GetWireframeColor = [](float* rgb) { std::memcpy(rgb, s_wire, sizeof s_wire); };
    KSN_SetRendererProjectHooks(hooks);
    Prepare(KSN_VIEWMODE_CURRENT_MAP_CHANNEL);
    Setup.DrawVertexOverlay = true;
    Render();
    auto green = [&](int x, int y) { return Pixel(x, y)[1] == 255 && Pixel(x, y)[0] == 0; };
    EXPECT_TRUE(green(40, 20)) << "a vertex inside gets its 3 × 3 block";
    // The corner of the 3 × 3 block around (40, 20).
    EXPECT_TRUE(green(41, 21));
    EXPECT_FALSE(green(0, 20)) << "a vertex on column 0 is not drawn";
    // Column 1 would belong to the block of the vertex on column 0. It stays clear because the
    // whole block is dropped, not clipped at the frame.
    EXPECT_FALSE(green(1, 20));
    EXPECT_FALSE(green(40, 63)) << "a vertex on row 63 is not drawn";
    EXPECT_FALSE(green(40, 62));
}

// An exception must not leave the render thread: it is kept there and shown as a message by the
// thread that joins. The completion callback does not run for a failed render.
TEST_F(RendererSoftware, ErrorOnTheRenderThreadEndsTheRenderAndIsReportedOnJoin)
{
    TKSN_Object* object = Add(MakeSquare(0, 0, 0.5f));
    g_Objects.push_back(object);   // the walk meets it twice
    Prepare(KSN_VIEWMODE_CURRENT_MAP_CHANNEL);
    Renderer = std::make_unique<TKSN_Renderer4>();
    Renderer->RenderImage(&Setup);
    // Checked before the join, while the render thread may still be running.
    EXPECT_TRUE(Boxes.Boxes.empty()) << "nothing is shown from the render thread";
    Renderer->WaitForCompletion();
    EXPECT_FALSE(Setup.Rendering);
    EXPECT_EQ(Completed, 0);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_NE(Boxes.Boxes[0].find("Infinite list traversal detected TKSN_ObjectPtr,Object,PARSE_OBJECT_LIST"),
              std::string::npos);
    Renderer->WaitForCompletion();
    Renderer->CancelRender();
    // Further waiting and cancelling must not report the same error again.
    EXPECT_EQ(Boxes.Boxes.size(), 1u);

    // The renderer goes on: the next render works.
    g_Objects.pop_back();
    // The same renderer and set-up as before, so nothing of the failed render may linger in them.
    Renderer->RenderImage(&Setup);
    Renderer->WaitForCompletion();
    EXPECT_EQ(Completed, 1);
}

TEST_F(RendererSoftware, MeshRootReadsTheMaterialsDisplacementChannelAndTheObjectsSidedness)
{
    TKSN_Object* object = Add(MakeSquare(0, 0, 0.5f));
    TKSN_Mesh* mesh = object->Mesh.get();
    EXPECT_FALSE(mesh->DoRenderDoubleSided());
    // Set on the object and read through the mesh, with no update call in between.
    object->RenderDoubleSided = true;
    EXPECT_TRUE(mesh->DoRenderDoubleSided());

    mesh->UpdateDisplacementMapHelpers();
    EXPECT_EQ(mesh->maxDisplacementReach, 0.0f) << "no bound displacement map";
    // A 1 × 1 displacement map of byte 255 at strength 0.5, offset 0.25.
    Sources.push_back(std::make_unique<TQORMaterialMapSource>());
    uint8_t white[3] = {255, 255, 255};
    Sources.back()->InitializeWithPixelData(1, 1, white);
    auto* binding = new TQORMaterialMap();
    binding->SetMapSource(Sources.back()->GetID());
    mesh->MaterialMaps->Add(binding);
    TQORMaterialChannel* channel = mesh->GetMaterial(0)->GetChannelFromName("Displacement");
    channel->SetMapID(int(binding->GetID()));
    channel->Strength = 0.5f;
    channel->Offset = 0.25f;
    // The helpers take their values from the channel, so they are refreshed after map, strength
    // and offset are set.
    mesh->UpdateDisplacementMapHelpers();
    // The reach is the bounds diagonal times the strength; the offset of 0.25 does not change it.
    EXPECT_FLOAT_EQ(mesh->maxDisplacementReach, mesh->boundsDiagonal * 0.5f);

    // Brings the normals and per-vertex displacements up to date before they are read below.
    mesh->ValidateAllInOSpace(false);
    // Byte 255 is height 1, less the offset 0.25 leaves 0.75, and times the strength 0.5 gives
    // 0.375 of the bounds diagonal along the normal.
    const float expected = (1.0f - 0.25f) * mesh->boundsDiagonal * 0.5f;
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        const float* n = mesh->vertexNormals + 3 * v;
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(mesh->displacementDeltas[3 * v + a], expected * n[a], 1e-5f);
    }
}

// Looking up the layer may also change the project by making one current, so it happens inside
// RenderImage on the caller's thread. The checks stand before the join to show that.
TEST_F(RendererSoftware, CurrentMapLayerIsResolvedBeforeTheRenderThreadStarts)
{
    TKSN_MapLayerGroup layers;
    TKSN_MapLayer* first = UseMapLayers(layers);
    Add(MakeSquare(0, 0, 0.5f));
    Prepare(KSN_VIEWMODE_CURRENT_MAP_LAYER);
    Renderer = std::make_unique<TKSN_Renderer4>();
    Renderer->RenderImage(&Setup);
    EXPECT_EQ(layers.GetCurrentLayerID(), first->GetID()) << "made current on the calling thread";
    EXPECT_EQ(Renderer->CurrentMapLayer, first);
    Renderer->WaitForCompletion();
    EXPECT_EQ(Completed, 1);
    QORMaterialMapSource_ProjectHooks.GetMapLayerGroup = nullptr;
}

TEST_F(RendererSoftware, ErrorOnANodeThreadCancelsTheRenderAndIsReportedOnce)
{
    // A mesh without texture vertices in the paint tab asks for the screen
    // pattern from every node thread; that image cannot be read.
    TKSN_RendererProjectHooks hooks = KSN_GetRendererProjectHooks();
    hooks.GetGuiImageRGB = [](const char*, uint8_t**, int*, int*) -> bool {
        // Thrown inside a worker, where an exception that got away would end the program.
        throw std::runtime_error("Cannot read the interface picture \"NoUVMap\".");
    };
    KSN_SetRendererProjectHooks(hooks);
    Add(MakeObject({-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0}, {}, {{{0, 1, 2, 3}}}));
    Prepare(KSN_VIEWMODE_CURRENT_MAP_CHANNEL);
    Setup.PaintTabActive = true;
    Setup.ThreadCount = 4;
    Renderer = std::make_unique<TKSN_Renderer4>();
    Renderer->RenderImage(&Setup);
    Renderer->WaitForCompletion();
    EXPECT_FALSE(Setup.Rendering);
    EXPECT_EQ(Completed, 0);
    // One message, however many of the four threads met the error.
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_NE(Boxes.Boxes[0].find("NoUVMap"), std::string::npos);
}

// [SECTION] Brush tile

class BrushTile : public RendererSoftware {
protected:
    // A triangle covering the whole target with one brush coordinate everywhere.
    void DrawConstantUV(float u, float v, bool bake, const uint8_t* alpha = nullptr)
    {
        // Both buffers are refilled for each draw, so a result cannot come from the draw before.
        Target.assign(8 * 8 * 4, 0);
        Depth.assign(8 * 8, 0.0f);
        TKSN_RasterizeTriangle r;
        r.Width = r.RowLength = r.Height = 8;
        r.DestPixels = Target.data();
        r.BytesPerPixel = 4;
        r.DepthBuffer = Depth.data();
        r.ColorMap = Brush.data();
        r.ColorMapWidth = 64;
        r.ColorMapHeight = 1;
        r.ColorMapBytesPerPixel = 3;
        // A null alpha pointer means a brush without an alpha map; the cast is needed because the
        // rasteriser's field is not const.
        r.AlphaMap = const_cast<uint8_t*>(alpha);
        r.AlphaMapWidth = 64;
        r.AlphaMapHeight = 1;
        // The long side runs along x + y = 29 and the target's far corner is at 8 + 8 = 16, so the
        // triangle covers all 64 pixels.
        const float p0[3] = {-1, -1, 0.5f}, p1[3] = {30, -1, 0.5f}, p2[3] = {-1, 30, 0.5f};
        r.AssignVertices3(p0, p1, p2);
        const float t[2] = {u, v};
        // Equal coordinates at the three corners interpolate to the same value everywhere, so any
        // pixel shows the sampled brush colour.
        r.AssignUVs2(t, t, t);
        if (bake)
            KSN_RenderBrushTileTexture_Triangle_Software_BakeInGrid(&r);
        else
            KSN_RenderBrushTileTexture_Triangle_Software(&r);
    }
    void SetUp() override
    {
        // Runs first, as the grid colours come from the application it creates.
        RendererSoftware::SetUp();
        Brush.resize(64 * 3);
        for (int x = 0; x < 64; ++x) {
            // Red rises by 4 a column, so a red value tells which columns were mixed: 188 is
            // column 47, and 190 lies halfway to column 48.
            Brush[x * 3] = uint8_t(x * 4);
            Brush[x * 3 + 1] = uint8_t(255 - x);
            Brush[x * 3 + 2] = 7;
        }
    }
    std::vector<uint8_t> Brush, Target;
    std::vector<float> Depth;
};

// The sample position is u × 64 − 0.5 after wrapping. −0.25 wraps to 0.75 and gives 47.5, hence
// (188 + 192) / 2 = 190. At 1.0 the position is 63.5 and column 63 counts alone with 252; mixing
// it with column 0 across the seam would give 126.
TEST_F(BrushTile, CoordinatesWrapWithoutBlendingAcrossTheSeam)
{
    const struct {
        float u;
        int expectedRed;
    } cases[] = {
        {-0.25f, (47 * 4 + 48 * 4) / 2},   // x = 47.5: the mean of columns 47 and 48
        {1.0f, 63 * 4},                    // x = 63.5: column 63 alone
        {0.5f, (31 * 4 + 32 * 4) / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.u);
        DrawConstantUV(c.u, 0.5f, false);
        EXPECT_EQ(Target[(3 * 8 + 3) * 4], c.expectedRed);
        EXPECT_EQ(Target[(3 * 8 + 3) * 4 + 3], 255);
    }
}

TEST_F(BrushTile, GridBakingShowsTheCheckerboardUnderTransparentTexels)
{
    App->textureGridColor1[0] = 1.0f;
    App->textureGridColor2[2] = 1.0f;
    uint8_t grid1[3], grid2[3];
    // The expected bytes come from the application, which keeps the test independent of how
    // brightness changes them.
    App->GetBackgroundGridColorsForTextures(grid1, grid2);
    std::vector<uint8_t> clear(64, 0), opaque(64, 255);
    // u = 0.3 → texel 19 (cell 4), v = 0.5 → row 0 (cell 0): cell sum even, the second colour.
    DrawConstantUV(0.3f, 0.5f, true, clear.data());
    EXPECT_EQ(0, std::memcmp(&Target[(3 * 8 + 3) * 4], grid2, 3));
    // The grid replaces the colour alone; the pixel keeps the texel's alpha of 0.
    EXPECT_EQ(Target[(3 * 8 + 3) * 4 + 3], 0);
    DrawConstantUV(0.3f, 0.5f, false, clear.data());
    // 0.3 × 64 − 0.5 = 18.7, so f is 0.7 between columns 18 and 19, and red is 72 × 0.3 + 76 × 0.7
    // = 74.8, cut to 74.
    const float f = (0.3f * 64.0f - 0.5f) - 18.0f;
    EXPECT_EQ(Target[(3 * 8 + 3) * 4], int(72.0f * (1.0f - f) + 76.0f * f));
    EXPECT_EQ(Target[(3 * 8 + 3) * 4 + 3], 0);
    DrawConstantUV(0.3f, 0.5f, true, opaque.data());
    EXPECT_EQ(Target[(3 * 8 + 3) * 4 + 1], 255 - 19 + 0);
    EXPECT_EQ(Target[(3 * 8 + 3) * 4 + 3], 255);
}

TEST_F(BrushTile, SoftwareViewDrawsNothingWithoutABrushAndOpaqueWithAMismatchedAlpha)
{
    static TQORImageMap rgb, alpha;
    rgb.SetDimensions(4, 4, 3);
    rgb.ClearToValue(200);
    alpha.SetDimensions(2, 2, 1);
    // An alpha of 0 would show as a transparent pixel if this image were read despite its size,
    // which makes the 255 below telling.
    alpha.ClearToValue(0);
    Add(MakeSquare(0, 0, 0.5f));
    Prepare(KSN_VIEWMODE_BRUSH_TILE);
    Render();
    EXPECT_EQ(Pixel(32, 32)[0], 40) << "no brush: nothing drawn";
    TKSN_RendererProjectHooks hooks = KSN_GetRendererProjectHooks();
    hooks.GetCurrentColorizeTextureBrushImageRGB = [] { return &rgb; };
    hooks.GetCurrentColorizeTextureBrushImageAlpha = [] { return &alpha; };
    KSN_SetRendererProjectHooks(hooks);
    Prepare(KSN_VIEWMODE_BRUSH_TILE);
    Render();
    EXPECT_EQ(Pixel(32, 32)[0], 200);
    EXPECT_EQ(Pixel(32, 32)[3], 255) << "an alpha image of another size is not read";
}

// [SECTION] Quick render

TEST(QuickRender, SpecularTableRowsAndSplitThreshold)
{
    Create_ucSpecularTable();
    // One row of 256 bytes for each first index, so row 20 starts at byte 5120.
    const uint8_t* row20 = ucSpecularTable + 20 * 256;
    for (int c = 0; c <= 246; ++c) ASSERT_EQ(row20[c], 0) << c;
    // The last nine entries of the row, columns 247 to 255; everything before them is 0.
    const int tail[9] = {1, 2, 5, 10, 19, 37, 70, 134, 255};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(row20[247 + k], tail[k]) << 247 + k;
    // The two end rows: row 255 returns its column unchanged, and row 0 is dark even at column
    // 255.
    for (int c = 0; c < 256; ++c) ASSERT_EQ(ucSpecularTable[255 * 256 + c], c);
    for (int c = 0; c < 256; ++c) ASSERT_EQ(ucSpecularTable[c], 0);

    // The thresholds are (4 / size)². 99 × 99 counts as size 100, a width of 2000 as 1024, and 800
    // × 600 at 0.5 as 450, halfway between 100 and 800.
    const float n450 = 4.0f / 450.0f, n100 = 4.0f / 100.0f;
    EXPECT_NEAR(KSN_QuickRenderSplitThreshold(800, 600, 0.5f), n450 * n450, 1e-9f);
    EXPECT_NEAR(KSN_QuickRenderSplitThreshold(99, 99, 1.0f), n100 * n100, 1e-9f);
    EXPECT_NEAR(KSN_QuickRenderSplitThreshold(2000, 10, 1.0f), (4.0f / 1024) * (4.0f / 1024), 1e-9f);
}

// Feeds single quads to the subdivision without application, renderer or mesh. Fully transparent
// quads are collected in global lists instead of being drawn, which makes the result countable
// without OpenGL.
class QuickRenderQuads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clean and then Init, so pools left by an earlier test do not spoil the pool counts
        // checked below.
        QuickRender_Clean();
        QuickRender_Init();
        Data.Init();
        QuickRender_UseLighting = false;
        // Transparent quads go to fragments, so counting them counts the final quads.
        Data.TextureSlots[KSN_QR_SLOT_TRANSPARENCY]->StrengthByte = 255;
        // So small, together with the values below, that edge length does not end the subdivision
        // before MaxLevel does.
        Data.SplitThreshold = 1e-6f;
        Data.InvZoomSquared = 1.0f;
        Data.MinEdgeSquared = 0.0f;
        Data.TextureSlots[KSN_QR_SLOT_COLOR]->Pixels = Map;
        Data.TextureSlots[KSN_QR_SLOT_COLOR]->Width = 1;
        Data.TextureSlots[KSN_QR_SLOT_COLOR]->Height = 1;
        Data.TextureSlots[KSN_QR_SLOT_COLOR]->TexelStepU = 1e-9f;   // every edge is coarser than it
        Data.TextureSlots[KSN_QR_SLOT_COLOR]->TexelStepV = 1e-9f;
    }
    void TearDown() override { QuickRender_Clean(); }

    // Walks the lists between the lowest and highest bucket in use. With nothing collected the
    // lowest is above the highest, so the loop does not run and the count is 0.
    int Fragments() const
    {
        int n = 0;
        for (int b = TransparentQuads_MinIndexUsed; b <= TransparentQuads_MaxIndexUsed; ++b)
            for (TKSN_QuadFragment* f = TransparentQuads[b]; f; f = f->Next) ++n;
        return n;
    }

    void Draw(float x0, float x1)
    {
        float p[4][3] = {{x0, -0.5f, 0}, {x1, -0.5f, 0}, {x1, 0.5f, 0}, {x0, 0.5f, 0}};
        float n[4][3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        float d[4][3] = {};
        float view[4][3];
        float* P[4] = {p[0], p[1], p[2], p[3]};
        float* N[4] = {n[0], n[1], n[2], n[3]};
        float* U[4] = {uv[0], uv[1], uv[2], uv[3]};
        float* D[4] = {d[0], d[1], d[2], d[3]};
        float* V[4] = {view[0], view[1], view[2], view[3]};
        float** pp = P;
        float** dd = D;
        float** nn = N;
        float** uu = U;
        // Null means that the quad has no UV seams; the seam test passes eight pointers here
        // instead.
        float** ss = nullptr;
        DynamicallySubdividedQuad2(Data, pp, dd, nn, uu, ss, V, 0);
    }

    uint8_t Map[3] = {100, 150, 200};
    TKSN_QuickRenderData Data;
};

TEST_F(QuickRenderQuads, SubdivisionStopsAtTheDeepestLevelAndDropsQuadsOutOfView)
{
    EXPECT_EQ(Data.MaxLevel, 10);
    for (int level : {0, 1, 3}) {
        SCOPED_TRACE(level);
        QuickRender_Init();
        Data.MaxLevel = level;
        Draw(-0.5f, 0.5f);
        // Each level splits a quad into four: levels 0, 1 and 3 give 1, 4 and 64 fragments.
        EXPECT_EQ(Fragments(), 1 << (2 * level));
    }
    QuickRender_Init();
    Data.MaxLevel = 3;
    // Both ends are left of −1, so the quad is dropped whole and no fragment is taken.
    Draw(-3.0f, -1.01f);   // wholly left of −1
    EXPECT_EQ(Fragments(), 0);
    EXPECT_GT(TransparentQuads_MinIndexUsed, TransparentQuads_MaxIndexUsed);
}

TEST_F(QuickRenderQuads, FullTransparencyWithoutAMapGivesAlphaZeroFragmentsInPooledBlocks)
{
    Data.MaxLevel = 0;
    Draw(-0.5f, 0.5f);
    ASSERT_EQ(Fragments(), 1);
    const TKSN_QuadFragment* f = TransparentQuads[TransparentQuads_MinIndexUsed];
    EXPECT_EQ(f->Color[3], 0);
    EXPECT_EQ(f->Color[0], 100) << "lighting off: the base colour";

    // The 10,001st fragment opens a second pool; the next frame reuses both.
    QuickRender_Init();
    for (int i = 0; i < KSN_QuadFragmentPoolSize; ++i) QuickRender_TakeFragment();
    // Filling the first pool exactly must not open a second one; the next fragment does.
    EXPECT_EQ(QuadFragmentPools.Count(), 1);
    QuickRender_TakeFragment();
    EXPECT_EQ(QuadFragmentPools.Count(), 2);
    TKSN_QuadFragment* second = QuadFragmentPools[1];
    QuickRender_Init();
    // The loop runs once more than the pool size, so that the second pool is needed again.
    for (int i = 0; i <= KSN_QuadFragmentPoolSize; ++i) QuickRender_TakeFragment();
    EXPECT_EQ(QuadFragmentPools.Count(), 2);
    // The same address shows that Init rewinds the pools and keeps their memory from frame to
    // frame.
    EXPECT_EQ(QuadFragmentPools[1], second);
}

TEST_F(QuickRenderQuads, NewVertexOnASeamTakesTheMeanDisplacementOfBothSides)
{
    // Displacement map: the left texel at height 0, the right one at 255.
    // The quad's UVs lie over the left texel; across its edge 0 (a UV seam)
    // the neighbour's UVs lie over the right one.
    uint8_t heights[6] = {0, 0, 0, 255, 255, 255};
    TKSN_QuickRenderDataTextureData& disp = *Data.TextureSlots[KSN_QR_SLOT_DISPLACEMENT];
    disp.Pixels = heights;
    disp.Width = 2;
    disp.Height = 1;
    disp.Scale = 1.0f;
    disp.Offset = 0.0f;
    disp.TexelStepU = disp.TexelStepV = 1e-9f;
    Data.MaxLevel = 1;
    float p[4][3] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    float n[4][3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    float uv[4][2] = {{0, 0}, {0.2f, 0}, {0.2f, 1}, {0, 1}};
    // The neighbour's UVs at the two ends of edge 0; their midpoint u = 0.9 lies over the right
    // texel, while the quad's own 0.1 lies over the left.
    float across[2][2] = {{0.8f, 0}, {1.0f, 0}};
    float d[4][3] = {};
    float view[4][3];
    auto midpointHeight = [&](bool withSeams) {
        QuickRender_Init();
        float* P[4] = {p[0], p[1], p[2], p[3]};
        float* N[4] = {n[0], n[1], n[2], n[3]};
        float* U[4] = {uv[0], uv[1], uv[2], uv[3]};
        float* D[4] = {d[0], d[1], d[2], d[3]};
        float* V[4] = {view[0], view[1], view[2], view[3]};
        // Two UV pointers for each edge. Edge 0 gets the neighbour's pair, and the other three
        // repeat the quad's own UVs, which amounts to no seam there.
        float* S[8] = {across[0], across[1], uv[1], uv[2], uv[2], uv[3], uv[3], uv[0]};
        float** pp = P;
        float** dd = D;
        float** nn = N;
        float** uu = U;
        float** ss = withSeams ? S : nullptr;
        DynamicallySubdividedQuad2(Data, pp, dd, nn, uu, ss, V, 0);
        // One level of splitting, so the midpoint of edge 0 is a corner of some fragment.
        EXPECT_EQ(Fragments(), 4);
        // The midpoint of edge 0 lies at (0, −0.5).
        for (int b = TransparentQuads_MinIndexUsed; b <= TransparentQuads_MaxIndexUsed; ++b)
            for (TKSN_QuadFragment* f = TransparentQuads[b]; f; f = f->Next)
                for (const float* v : f->Vertices)
                    if (std::fabs(v[0]) < 1e-6f && std::fabs(v[1] + 0.5f) < 1e-6f) return v[2];
        ADD_FAILURE() << "no fragment has the midpoint of edge 0";
        return -1.0f;
    };
    // The mean of 0 from this side and 1 from across. Both faces then put the new vertex at the
    // same height, where differing heights would tear the surface open along the seam.
    EXPECT_NEAR(midpointHeight(true), 0.5f, 1e-4f);
    EXPECT_NEAR(midpointHeight(false), 0.0f, 1e-6f);
}

// Calls the node drawing directly with a node whose owner is a subdivision level and not the mesh
// itself. Such a node must be turned away early, which shows as an empty fragment list.
TEST_F(RendererSoftware, QuickRenderSkipsNodesOfASubdivisionLevel)
{
    TKSN_Object* object = Add(MakeSquare(0, 0, 0.5f));
    // A level made from the mesh: its own root whose owner mesh is the mesh.
    TKSN_MeshRoot level;
    level.SetOwnerMesh(object->Mesh.get());
    TQOROctreeNode<int> node;
    node.Owner = &level;
    node.PolygonBegin = 0;
    node.PolygonEnd = 1;
    QuickRender_Init();
    Prepare(KSN_VIEWMODE_QUICK_RENDER);
    TKSN_Renderer4 renderer;
    // Set by hand, because RenderImage is not called here to do it.
    renderer.Setup = &Setup;
    renderer.DrawOctreeNode_QuickRender_GL(&node);   // returns before any OpenGL call
    EXPECT_GT(TransparentQuads_MinIndexUsed, TransparentQuads_MaxIndexUsed);
    // Unlinks the local level from the mesh before the level goes out of scope.
    level.SetOwnerMesh<TKSN_Mesh>(nullptr);
}

} // namespace
