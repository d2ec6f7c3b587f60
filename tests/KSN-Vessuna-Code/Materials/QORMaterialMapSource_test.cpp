// Map sources: stale-block marking (also from several threads), layer
// resolution checked against the Normal formula and the checkerboard, the
// independence of the composite from the number of pool slots, the first
// layer's take-over, image file import and export, and the "map" block.
#include "QORMaterialMapSource.h"

#include "KSN_LayerBlend.h"
#include "OS.h"
#include "QORImage.h"
#include "QORLookupTables.h"
#include "QORTextBlock.h"
#include "QORThreads.h"

#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/init.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Keeps the wxWidgets library initialised for the whole run, since the wxImage calls and the image
// handlers depend on it. The lookup tables are built after that, once, before the first test body
// runs.
class TMapSourceEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        Init = std::make_unique<wxInitializer>();
        ASSERT_TRUE(Init->IsOk());
        QORMath_InitializeLookupTables();
    }
    void TearDown() override { Init.reset(); }

private:
    std::unique_ptr<wxInitializer> Init;
};
// Registration happens during static initialisation, so the environment is known before the tests
// are run. GoogleTest takes ownership of the object, so it must not be deleted here; the pointer
// merely gives the call somewhere to stand at namespace scope.
[[maybe_unused]] const auto* const RegisteredEnvironment =
    ::testing::AddGlobalTestEnvironment(new TMapSourceEnvironment);

// The six grid bytes all differ, so a swapped channel or a swapped cell colour changes the
// expected bytes.
constexpr unsigned char GridA[3] = {40, 50, 60};     // where x / 4 + y / 4 is odd
constexpr unsigned char GridB[3] = {200, 190, 180};  // where it is even

void TestGridColors(unsigned char* first, unsigned char* second)
{
    std::memcpy(first, GridA, 3);
    std::memcpy(second, GridB, 3);
}

// Holds the global pool pointer on another pool for one scope.
struct TPoolScope {
    // The default member initialiser runs before the constructor body, so the old pointer is
    // captured before it is replaced. The pool passed in must outlive the scope, and nested scopes
    // restore in reverse order.
    TThreadCruncher* Saved = ThreadCruncher;
    explicit TPoolScope(TThreadCruncher* pool) { ThreadCruncher = pool; }
    ~TPoolScope() { ThreadCruncher = Saved; }
};

// Returns a copy, so a snapshot stays as it was when the map is repainted or resolved later. A
// null pointer yields an empty vector, which turns a missing mask or pixel buffer into a failed
// comparison instead of a crash.
std::vector<unsigned char> Bytes(const unsigned char* p, size_t n)
{
    return p ? std::vector<unsigned char>(p, p + n) : std::vector<unsigned char>();
}

// Draws one generator value per byte and keeps its low eight bits. With fixed seeds the contents
// therefore depend on the order and size of the fills, so inserting a fill shifts the data of
// those after it.
void FillRandom(unsigned char* p, size_t n, std::mt19937& rng)
{
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(rng() & 0xFF);
}

// [Reference composite] The layer formulas written out once more, plainly.

int Q(int v) { return v / 255; }

// Truncates instead of rounding: 0.5 gives 127.5 and so 127, 0.6 gives 153. Values above 1 are
// held at 255; negative strengths fail the second comparison and give 0, as does NaN, which fails
// both.
int StrengthByte(float strength)
{
    const float p = strength * 255.0f;
    return p > 255.0f ? 255 : (p >= 0.0f ? int(p) : 0);
}

// Blends one layer onto rgb and alpha in place, so calls must run from the bottom layer up.
// Integer division drops the fraction toward zero: colour 200 under a layer byte of 10 at a = 127
// moves by -24130 / 255 = -94, to 106. Coverage grows by a share of what is still open: alpha 100
// with a = 127 becomes 100 + 127 * 155 / 255 = 177.
void ReferenceNormal(std::vector<unsigned char>& rgb, std::vector<unsigned char>& alpha, const unsigned char* layer,
                     const unsigned char* mask, float strength)
{
    const int P = StrengthByte(strength);
    // A maskless layer at practically full strength sets alpha straight to 255. Without this case
    // a strength of 0.9999 would truncate to the byte 254 and leave the result slightly
    // transparent.
    const bool full = !mask && strength >= 0.9999f;
    for (size_t i = 0; i < alpha.size(); ++i) {
        const int a = full ? Q(255 * P) : Q((mask ? mask[i] : 255) * P);
        if (a == 0) continue;
        for (int c = 0; c < 3; ++c) {
            const int d = rgb[i * 3 + c];
            rgb[i * 3 + c] = static_cast<unsigned char>(d + Q((layer[i * 3 + c] - d) * a));
        }
        alpha[i] = full ? 255 : static_cast<unsigned char>(alpha[i] + Q(a * (255 - alpha[i])));
    }
}

// Colours blended onto black are darkened by their own coverage. This divides the coverage out
// again and then, except for export, lays the colour over the grid. With colour 50 and alpha 100
// the plain colour is 50 * 255 / 100 = 127; over a grid byte of 200 it becomes 200 + (127 - 200) *
// 100 / 255 = 172. Alpha itself is left alone.
void ReferencePostMix(std::vector<unsigned char>& rgb, const std::vector<unsigned char>& alpha, int w, int h,
                      bool forExport)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            const int a = alpha[i];
            // Cells are four pixels wide and high. Pixel (0, 0) has the sum 0 and takes GridB, (4,
            // 0) has 1 and takes GridA, and (4, 4) has 2 and is back at GridB.
            const unsigned char* g = ((x / 4 + y / 4) & 1) ? GridA : GridB;
            for (int c = 0; c < 3; ++c) {
                // The test for zero avoids a division by zero, and an uncovered pixel then shows
                // the grid colour unchanged or, for export, black. The upper bound matters because
                // a colour above its alpha would give more than 255.
                const int plain = a == 0 ? 0 : std::min(255, rgb[i * 3 + c] * 255 / a);
                rgb[i * 3 + c] = static_cast<unsigned char>(forExport ? plain : g[c] + Q((plain - g[c]) * a));
            }
        }
}

// [Fixture] A stand-in project: one "*Map Layers" group and a map list.

class MapSource : public ::testing::Test {
protected:
    // The hooks and the warning handler are process-wide and the lambdas capture nothing, so they
    // reach the running fixture through the static Current. It is set before the hooks are
    // installed, so a hook called early finds a valid fixture. Warnings is static as well and
    // would otherwise carry messages over from the previous test.
    void SetUp() override
    {
        Current = this;
        Group.SetName("*Map Layers");
        QORMaterialMapSource_ProjectHooks.GetMapList = [](std::vector<TQORMaterialMapSource*>& out) {
            out = Current->ProjectMaps;
        };
        QORMaterialMapSource_ProjectHooks.GetMapLayerGroup = [] { return &Current->Group; };
        QORMaterialMapSource_AssignBackgroundGridColors(TestGridColors);
        Warnings.clear();
        OS.AssignOnWarningMessage([](char* text) { Warnings.emplace_back(text); });
    }
    // The hooks are removed before Current is cleared; the other way round, a hook called in
    // between would dereference null.
    void TearDown() override
    {
        OS.AssignOnWarningMessage(nullptr);
        QORMaterialMapSource_AssignBackgroundGridColors(nullptr);
        QORMaterialMapSource_ProjectHooks = {};
        Current = nullptr;
    }

    // Layers stack in the order of the calls: the first one added is the bottom layer, which the
    // composite tests rely on. Passing the name through "%s" keeps a percent sign in it from being
    // read as a format directive.
    TKSN_MapLayer* AddLayer(const char* name, int blendType = 0, float strength = 1.0f)
    {
        auto* layer = static_cast<TKSN_MapLayer*>(Group.CreateNewLayer());
        layer->SetName("%s", name);
        layer->SetCurrentBlendType(blendType);
        layer->SetStrength(strength);
        return layer;
    }

    // A white map of that size attached to the group.
    std::unique_ptr<TQORMaterialMapSource> NewMap(int w, int h)
    {
        auto map = std::make_unique<TQORMaterialMapSource>();
        float white[3] = {1, 1, 1};
        map->Initialize(w, h, white);
        map->SetLayerTopGroup(&Group);
        return map;
    }

    // The layer map of layer in map with random colours; with a random mask
    // or none at all.
    TQORMaterialMapSource* PaintLayer(TQORMaterialMapSource& map, TKSN_MapLayer* layer, bool withMask,
                                      std::mt19937& rng)
    {
        // Writes through raw pointers, so the map is not told that its composite is out of date.
        // Call it while the map's blocks are still stale, as after NewMap, or invalidate
        // afterwards.
        TQORMaterialMapSource* layerMap = map.GetMapLayer(layer, true);
        FillRandom(layerMap->GetPixels(), layerMap->GetPixelBytes(), rng);
        if (withMask)
            FillRandom(layerMap->GetAlphaMaskPixels(), layerMap->GetAlphaMask().GetPixelBytes(), rng);
        else
            layerMap->GetAlphaMask().SetDimensions(0, 0, 1);
        // The zero by zero mask set above stands for "no mask", which makes the layer opaque; a
        // mask full of zeros would make it invisible instead.
        return layerMap;
    }

    // Every block valid: one resolution over a layer group that has a layer.
    void ValidateAll(TQORMaterialMapSource& map)
    {
        // A group without layers resolves nothing and would leave the queue full, hence the extra
        // layer. Two side effects matter to callers: "Base" stays in the group, and the composite
        // overwrites the map's own pixels. Tests that need particular contents fill them in after
        // this call.
        if (Group.GetAllLayers().empty()) AddLayer("Base");
        map.SetLayerTopGroup(&Group);
        map.InvalidateResolvedMap();
        map.ResolveLayers(false);
        // A fatal assertion in a helper leaves just the helper; the calling test goes on with its
        // next statement.
        ASSERT_TRUE(map.GetStaleBlocks().empty());
    }

    static inline MapSource* Current = nullptr;
    static inline std::vector<std::string> Warnings;
    TKSN_MapLayerGroup Group;
    std::vector<TQORMaterialMapSource*> ProjectMaps;
};

// Rewinds first, so the whole file is returned wherever the position was, and leaves the position
// at the end. A caller that loads from the same file must rewind again. The int keeps a byte of
// 0xFF distinct from EOF.
std::string ReadAll(FILE* f)
{
    std::string out;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) out += char(c);
    return out;
}

// The map's body inside a "map" block, as the project writes it.
void WriteMapBlock(FILE* f, TQORMaterialMapSource& map)
{
    // The block object lives until the function returns, so the body is written while the block is
    // open.
    TStartTextFileBlock block("map", "0", f, true);
    map.SaveToStream_Text(f, false);
}

// Takes its argument by value, so the caller's queue keeps its order. Used where marking from
// several threads leaves that order undetermined.
std::vector<int32_t> Sorted(std::vector<int32_t> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// [Stale blocks] ---------------------------------------------------------------

TEST_F(MapSource, NewMapHasEveryBlockStaleAndQueuedInOrder)
{
    // The map is divided into 64 x 64 = 4096 blocks whatever its pixel size, and block (x, y) has
    // the index y * 64 + x. A fresh queue therefore runs row by row, from 0 to 4095.
    TQORMaterialMapSource map;
    const std::vector<int32_t> queue = map.GetStaleBlocks();
    ASSERT_EQ(queue.size(), 4096u);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(queue[size_t(i)], i);

    // Without map layers nothing is resolved and the queue stays as it is.
    map.Initialize(64, 64, nullptr);
    EXPECT_NE(map.GetResolvedPixels(), nullptr);
    EXPECT_EQ(map.GetStaleBlocks().size(), 4096u);
}

TEST_F(MapSource, RectanglesMarkTheBlocksTheyTouchOnce)
{
    struct Case {
        const char* what;
        int w, h;
        float uvMin[2], uvMax[2];
        std::vector<int32_t> expected;   // empty: every block
    };
    // Builds the expected indices from inclusive block ranges, row by row, because the queue is
    // compared in order as well as in content.
    auto blocks = [](int x0, int x1, int y0, int y1) {
        std::vector<int32_t> out;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) out.push_back(y * 64 + x);
        return out;
    };
    // The rectangle is widened by two pixels before it is scaled to 64 blocks. At 0.5 on a side of
    // 1024 that is 32 - 0.125 to 32 + 0.125, so blocks 31 and 32. On a side of 64 two pixels are
    // two whole blocks, which gives 30 to 34.
    const Case cases[] = {
        {"corner point", 1024, 1024, {0, 0}, {0, 0}, {0}},
        {"whole map", 1024, 1024, {0, 0}, {1, 1}, {}},
        {"centre point, two pixels each way", 1024, 1024, {0.5f, 0.5f}, {0.5f, 0.5f}, blocks(31, 32, 31, 32)},
        // u widened by 2 / width, v by 2 / height.
        {"wide map", 1024, 64, {0.5f, 0.5f}, {0.5f, 0.5f}, blocks(31, 32, 30, 34)},
        {"outside, held at the edge", 100, 100, {1.1f, -0.1f}, {1.1f, -0.1f}, {63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto map = NewMap(c.w, c.h);
        // A new map is entirely stale, so marking would leave no trace. The blocks must be valid
        // before the rectangle is reported.
        ValidateAll(*map);
        float uvMin[2] = {c.uvMin[0], c.uvMin[1]}, uvMax[2] = {c.uvMax[0], c.uvMax[1]};
        map->OnPartialMapChanged(uvMin, uvMax);
        map->OnPartialMapChanged(uvMin, uvMax);   // twice: each block still queued once
        const std::vector<int32_t> queue = map->GetStaleBlocks();
        // For the whole map the order is left open: 4096 entries and 4096 distinct values are
        // enough to show that no block is missing or doubled.
        if (c.expected.empty()) {
            EXPECT_EQ(queue.size(), 4096u);
            EXPECT_EQ(std::set<int32_t>(queue.begin(), queue.end()).size(), 4096u);
        } else {
            EXPECT_EQ(queue, c.expected);
        }
        for (int32_t b : queue) EXPECT_FALSE(map->IsBlockValid(b));
    }
}

TEST_F(MapSource, TheRectanglesBlocksListedMarkAsTheRectanglesOneByOne)
{
    // Two maps of equal size and state receive the same boxes by two routes: one as a single list
    // of block indices, the other through a call per rectangle. Queue, helper state and validity
    // must then agree.
    std::mt19937 rng(99);
    // Starting at -0.1 lets some boxes begin outside the map, and sizes up to 0.1 let others run
    // past the far edge, so the clamping on both sides takes part.
    std::uniform_real_distribution<float> uv(-0.1f, 1.0f), size(0.0f, 0.1f);
    std::vector<float> boxes;
    for (int i = 0; i < 500; ++i) {
        const float u = uv(rng), v = uv(rng);
        boxes.insert(boxes.end(), {u, v, u + size(rng), v + size(rng)});
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Boxes are stored as four floats: u and v of the minimum, then u and v of the maximum. The
    // first one here has NaN in the minimum u and the maximum v; the second lies wholly beyond 1.
    boxes.insert(boxes.end(), {nan, 0.5f, 0.7f, nan, 1.2f, 1.2f, 1.3f, 1.3f});   // a NaN, and past the edge
    struct Case {
        const char* What;
        size_t Count;
    };
    // The case "none" hands over an empty list, whose data pointer may be null, with a count of 0;
    // neither map may change. "all" covers the 500 random boxes and the two special ones.
    for (const Case c : {Case{"none", 0}, Case{"one", 1}, Case{"all", boxes.size() / 4}}) {
        SCOPED_TRACE(c.What);
        auto listed = NewMap(1024, 512);
        auto single = NewMap(1024, 512);
        ValidateAll(*listed);
        ValidateAll(*single);
        std::vector<int32_t> blocks;
        for (size_t i = 0; i < c.Count; ++i) {
            std::array<int, 4> r;
            // A false result means that the rectangle marks no block, so r is not read. Otherwise
            // r holds the first x, first y, last x and last y, the last ones inclusive.
            if (!listed->StaleBlockRange(&boxes[4 * i], &boxes[4 * i + 2], r)) continue;
            for (int y = r[1]; y <= r[3]; ++y)
                for (int x = r[0]; x <= r[2]; ++x) blocks.push_back(y * TQORMaterialMapSource::GridDimension + x);
        }
        // Overlapping boxes put the same index into the list several times. The duplicates are
        // deliberately left in: the call has to queue such a block once, at its first appearance,
        // to match the other map.
        listed->InvalidateResolvedBlocks(blocks.data(), blocks.size());
        for (size_t i = 0; i < c.Count; ++i) single->InvalidateResolvedMapInUVRange(&boxes[4 * i], &boxes[4 * i + 2]);
        EXPECT_EQ(listed->GetStaleBlocks(), single->GetStaleBlocks()) << "the same blocks, queued in the same order";
        EXPECT_EQ(listed->AreHelpersInvalid(), single->AreHelpersInvalid());
        for (int b = 0; b < 4096; ++b) ASSERT_EQ(listed->IsBlockValid(b), single->IsBlockValid(b)) << b;
    }
}

TEST_F(MapSource, ConcurrentMarkingQueuesEachBlockExactlyOnce)
{
    // The same 2400 rectangles are applied to one map by eight threads at once and to the other by
    // a single thread. The set of marked blocks does not depend on the interleaving, so the second
    // map gives the expected answer.
    auto shared = NewMap(1024, 1024);
    auto reference = NewMap(1024, 1024);
    ValidateAll(*shared);
    ValidateAll(*reference);

    constexpr int Threads = 8, PerThread = 300;
    std::vector<std::vector<float>> rects(Threads);
    std::mt19937 rng(1234);
    // Starts up to 0.8 plus sizes up to 0.2 keep the rectangles inside the map, so the clamping
    // plays no part here.
    std::uniform_real_distribution<float> uv(0.0f, 0.8f), size(0.0f, 0.2f);
    for (auto& list : rects)
        for (int i = 0; i < PerThread; ++i) {
            const float u = uv(rng), v = uv(rng);
            list.insert(list.end(), {u, v, u + size(rng), v + size(rng)});
        }
    std::vector<std::thread> workers;
    // The lists are complete before the first thread starts and are just read from then on, which
    // leaves the map as the one object the threads change together.
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) shared->InvalidateResolvedMapInUVRange(&rects[t][4 * i], &rects[t][4 * i + 2]);
        });
    // Joining comes before any look at the queue; reading it while the workers still mark blocks
    // would be a race of the test's own.
    for (std::thread& w : workers) w.join();
    for (auto& list : rects)
        for (int i = 0; i < PerThread; ++i) reference->InvalidateResolvedMapInUVRange(&list[4 * i], &list[4 * i + 2]);

    // Sorting removes the order in which the threads happened to queue blocks, and the binary
    // search further down needs it too.
    const std::vector<int32_t> queue = Sorted(shared->GetStaleBlocks());
    EXPECT_EQ(std::set<int32_t>(queue.begin(), queue.end()).size(), queue.size()) << "a block was queued twice";
    EXPECT_EQ(queue, Sorted(reference->GetStaleBlocks()));
    EXPECT_LT(queue.size(), 4096u);   // the rectangles leave part of the map alone
    // Compares flag and queue in both directions: a queued block must be stale, and a stale one
    // must be queued. A flag cleared without an entry in the queue would leave a block that is
    // never composited again.
    for (int b = 0; b < 4096; ++b)
        EXPECT_EQ(shared->IsBlockValid(b), !std::binary_search(queue.begin(), queue.end(), b)) << b;
}

// [Resolution] -----------------------------------------------------------------

TEST_F(MapSource, LayersWithoutLayerMapsResolveToTheCheckerboard)
{
    // The layer exists but was never given a layer map, so it contributes nothing and coverage
    // stays 0. Both sides are multiples of the four-pixel cell: 5 by 3 cells.
    auto map = NewMap(20, 12);
    TKSN_MapLayer* layer = AddLayer("Paint");
    (void)layer;
    const size_t n = 20 * 12;
    const std::vector<unsigned char> zeros(n, 0);

    map->ResolveLayers(false);
    EXPECT_EQ(Bytes(map->GetAlphaMaskPixels(), n), zeros);
    std::vector<unsigned char> expected(n * 3, 0);
    ReferencePostMix(expected, zeros, 20, 12, false);
    EXPECT_EQ(Bytes(map->GetPixels(), n * 3), expected);
    EXPECT_EQ(map->GetPixels()[0], GridB[0]);            // cell (0, 0): even
    // Pixel 4 of the first row starts at byte 12 and is the first one of the second cell.
    EXPECT_EQ(map->GetPixels()[4 * 3], GridA[0]);        // cell (1, 0): odd

    // For export: transparent black, no checkerboard.
    map->InvalidateResolvedMap();
    // The invalidation before this call is needed because the first resolution left the blocks
    // valid; switching to export does not by itself make them stale.
    map->ResolveLayers(true);
    EXPECT_EQ(Bytes(map->GetPixels(), n * 3), std::vector<unsigned char>(n * 3, 0));
    EXPECT_EQ(Bytes(map->GetAlphaMaskPixels(), n), zeros);
    // The export flag is global and is also read by the post-mix step, so it must be back to false
    // once the call returns.
    EXPECT_FALSE(ResolvingLayersForExport);
}

TEST_F(MapSource, CompositeFollowsTheNormalFormula)
{
    struct Case {
        const char* what;
        bool bottomMask;
        float bottomStrength;
        bool hideBottom, hideTop;
        bool forExport;
    };
    const Case cases[] = {
        {"opaque bottom, masked top", false, 1.0f, false, false, false},
        {"masked bottom over the checkerboard", true, 1.0f, false, false, false},
        {"masked bottom for export", true, 0.6f, false, false, true},
        {"weak opaque bottom starts from cleared pixels", false, 0.5f, false, false, false},
        {"hidden bottom: top alone over the checkerboard", false, 1.0f, true, false, false},
        {"everything hidden, for export", true, 1.0f, true, true, true},
    };
    constexpr int W = 37, H = 29;
    const size_t n = size_t(W) * H;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one group, so the layers of the previous case have to go before new ones
        // are added.
        Group.Empty();
        std::mt19937 rng(99);
        auto map = NewMap(W, H);
        FillRandom(map->GetPixels(), n * 3, rng);   // old bytes must never show
        TKSN_MapLayer* bottom = AddLayer("Bottom", 0, c.bottomStrength);
        TKSN_MapLayer* top = AddLayer("Top", 0, 0.7f);
        // Bottom is painted before top in each case, which fixes how the random bytes are shared
        // out between the two layer maps.
        TQORMaterialMapSource* bottomMap = PaintLayer(*map, bottom, c.bottomMask, rng);
        TQORMaterialMapSource* topMap = PaintLayer(*map, top, true, rng);
        if (c.hideBottom) bottom->Hide();
        if (c.hideTop) top->Hide();

        // The reference starts from black with zero coverage, not from the map's old pixels, so
        // leftover bytes in the real result show up as a difference.
        std::vector<unsigned char> rgb(n * 3, 0), alpha(n, 0);
        const bool bottomVisible = !c.hideBottom;
        if (bottomVisible)
            ReferenceNormal(rgb, alpha, bottomMap->GetPixels(), c.bottomMask ? bottomMap->GetAlphaMaskPixels() : nullptr,
                            c.bottomStrength);
        if (!c.hideTop) ReferenceNormal(rgb, alpha, topMap->GetPixels(), topMap->GetAlphaMaskPixels(), 0.7f);
        // What decides is whether the bottom layer is visible and has no mask; its strength is not
        // considered. At strength 0.5 a colour byte of 200 is thus expected as 200 * 127 / 255 =
        // 99 before the top layer is added, without the division by alpha and without the grid.
        const bool opaqueBottom = bottomVisible && !c.bottomMask;
        if (!opaqueBottom) ReferencePostMix(rgb, alpha, W, H, c.forExport);

        map->ResolveLayers(c.forExport);
        EXPECT_EQ(Bytes(map->GetPixels(), n * 3), rgb);
        EXPECT_EQ(Bytes(map->GetAlphaMaskPixels(), n), alpha);
        EXPECT_TRUE(map->GetStaleBlocks().empty());
    }
}

TEST_F(MapSource, OnlyStaleBlocksAreComposited)
{
    // On 100 x 100 a block is about 1.6 pixels: block column 63 is pixel
    // columns 98..99, block column 0 pixel column 0, block row 0 pixel row 0.
    struct Case {
        const char* what;
        float uv[2];
        std::vector<std::pair<int, int>> pixels;   // (x, y) that change
    };
    // A point well outside the map stays outside even after the widening by two pixels, so it is
    // held at the edge and marks a single block. A point inside would touch several: two pixels
    // out of 100 are already 1.28 blocks.
    const Case cases[] = {
        {"block 63", {1.1f, -0.1f}, {{98, 0}, {99, 0}}},
        {"block 0", {-0.1f, -0.1f}, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Group.Empty();
        auto map = NewMap(100, 100);
        TQORMaterialMapSource* layerMap = map->GetMapLayer(AddLayer("Paint"), true);
        // With no mask and full strength the composite equals the layer's bytes exactly, so 10 and
        // 77 can be compared directly.
        layerMap->GetAlphaMask().SetDimensions(0, 0, 1);   // opaque
        std::memset(layerMap->GetPixels(), 10, layerMap->GetPixelBytes());
        map->ResolveLayers(false);
        ASSERT_EQ(map->GetPixels()[0], 10);

        // Repainted without telling the map: nothing changes...
        std::memset(layerMap->GetPixels(), 77, layerMap->GetPixelBytes());
        map->ResolveLayers(false);
        EXPECT_EQ(Bytes(map->GetPixels(), 100 * 100 * 3), std::vector<unsigned char>(100 * 100 * 3, 10));
        // ...until a rectangle is reported.
        float uv[2] = {c.uv[0], c.uv[1]};
        map->InvalidateResolvedMapInUVRange(uv, uv);
        ASSERT_EQ(map->GetStaleBlocks().size(), 1u);
        map->ResolveLayers(false);
        std::vector<unsigned char> expected(100 * 100 * 3, 10);
        // Block 63 starts at 63 * 100 / 64 = 98.4, so at pixel 98, and runs to the edge. Block 0
        // ends at 1.56, so it covers pixel 0 alone.
        for (auto [x, y] : c.pixels) std::memset(&expected[(size_t(y) * 100 + size_t(x)) * 3], 77, 3);
        EXPECT_EQ(Bytes(map->GetPixels(), 100 * 100 * 3), expected);
    }
}

TEST_F(MapSource, CompositeDoesNotDependOnThePoolSize)
{
    // The group mixes an opaque base with masked layers of three other blend types and fractional
    // strengths. The same input is resolved with one slot and with four and must give identical
    // bytes.
    constexpr int W = 300, H = 200;
    auto map = NewMap(W, H);
    std::mt19937 rng(7);
    PaintLayer(*map, AddLayer("Base", 0, 1.0f), false, rng);
    PaintLayer(*map, AddLayer("Shade", 3, 0.8f), true, rng);    // Multiply
    PaintLayer(*map, AddLayer("Tint", 11, 0.5f), true, rng);    // Hue
    PaintLayer(*map, AddLayer("Glow", 4, 1.0f), true, rng);     // Overlay

    // Both pools are declared outside the scopes that install them, so neither is destroyed while
    // the global pointer still refers to it.
    TThreadCruncher one(1), several(4);
    std::vector<unsigned char> rgbOne, alphaOne;
    {
        TPoolScope scope(&one);
        map->ResolveLayers(false);
        rgbOne = Bytes(map->GetPixels(), size_t(W) * H * 3);
        alphaOne = Bytes(map->GetAlphaMaskPixels(), size_t(W) * H);
    }
    // Overwriting the first result makes sure that the second comparison sees freshly composited
    // pixels. The invalidation has to go with it, or the valid blocks would be skipped and the
    // filler would remain.
    std::memset(map->GetPixels(), 0xAB, map->GetPixelBytes());
    map->InvalidateResolvedMap();
    {
        TPoolScope scope(&several);
        map->ResolveLayers(false);
    }
    EXPECT_EQ(Bytes(map->GetPixels(), size_t(W) * H * 3), rgbOne);
    EXPECT_EQ(Bytes(map->GetAlphaMaskPixels(), size_t(W) * H), alphaOne);
}

TEST_F(MapSource, PostMixUndoesTheDarkeningWithoutWrapping)
{
    struct Case {
        unsigned char colour, alpha;
        bool forExport;
        unsigned char expected;
    };
    // The second row shows why the bound is needed: 101 * 255 / 100 = 257, which cut to a byte
    // would be 1. The last row gives 200 - 14600 / 255 = 200 - 57 = 143.
    const Case cases[] = {
        {100, 200, true, 127},               // 100 * 255 / 200
        {101, 100, true, 255},               // above its alpha: held, never wrapped to 1
        {90, 0, true, 0},                    // uncovered: black
        {255, 255, false, 255},              // opaque keeps its colour
        {90, 0, false, GridB[0]},            // uncovered: the grid shows (cell 0 is even)
        {100, 200, false, 200 + (127 - 200) * 200 / 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.colour) << "/" << int(c.alpha) << " export " << c.forExport);
        unsigned char rgb[3] = {c.colour, c.colour, c.colour}, alpha = c.alpha;
        unsigned char a[3], b[3];
        TestGridColors(a, b);
        // The step takes its mode from the global flag and not from an argument. The flag is
        // cleared straight after the call, so that later cases and tests do not run in export
        // mode.
        ResolvingLayersForExport = c.forExport;
        MixMapLayers_PostMixGridGrid(rgb, &alpha, 0, 0, 1, 1, 1, 1, a, b);
        ResolvingLayersForExport = false;
        // The grid's channels differ, so the expected values hold for the first channel alone.
        EXPECT_EQ(rgb[0], c.expected);
        EXPECT_EQ(alpha, c.alpha);
    }
}

TEST_F(MapSource, LayerMapsOfAnotherShapeAreShapedOrLeftOut)
{
    // An opaque bottom layer of 10 under a top layer of 200 with an opaque
    // mask; each case then puts the top layer map or its mask out of shape.
    struct Case {
        const char* what;
        // The lambdas in the table capture nothing and so convert to this plain function pointer.
        void (*reshape)(TQORMaterialMapSource& top);
        unsigned char expected;   // every colour byte of the composite
    };
    // A result of 200 means that the top layer was brought back into shape and covers everything;
    // 10 means that it contributed nothing and the bottom shows. A mask that was never sized
    // counts as opaque and gives 200.
    const Case cases[] = {
        {"layer map shrunk, mask with it", [](TQORMaterialMapSource& top) { top.Resize(20, 12); }, 200},
        {"mask alone shrunk",
         [](TQORMaterialMapSource& top) { top.GetAlphaMask().Resize(7, 5, QORImageMap_Resize_Bilinear); }, 200},
        {"mask never sized", [](TQORMaterialMapSource& top) { top.GetAlphaMask().SetDimensions(0, 0, 1); }, 200},
        // A new, transparent layer map replaces one without pixels.
        {"layer map zero wide", [](TQORMaterialMapSource& top) { top.SetDimensions(0, 24, 3); }, 10},
        {"layer map of one byte a pixel", [](TQORMaterialMapSource& top) { top.SetDimensions(40, 24, 1); }, 10},
        // No resampler takes two bytes a pixel: the mask keeps its few bytes.
        {"small mask of two bytes a pixel",
         [](TQORMaterialMapSource& top) {
             // Leaves 7 * 5 * 2 = 70 bytes where the map has 40 * 24 = 960 pixels. Reading one
             // mask byte per pixel would run past the end, so the layer has to be left out.
             top.GetAlphaMask().SetDimensions(7, 5, 2);
             top.GetAlphaMask().ClearToValue(255);
         },
         10},
    };
    constexpr int W = 40, H = 24;
    const size_t n = size_t(W) * H;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Group.Empty();
        auto map = NewMap(W, H);
        TQORMaterialMapSource* bottom = map->GetMapLayer(AddLayer("Bottom"), true);
        // The maskless bottom layer at full strength brings alpha to 255 everywhere, which is why
        // the expected coverage is the same whether or not the top layer takes part.
        bottom->GetAlphaMask().SetDimensions(0, 0, 1);
        std::memset(bottom->GetPixels(), 10, bottom->GetPixelBytes());
        TQORMaterialMapSource* top = map->GetMapLayer(AddLayer("Top"), true);
        std::memset(top->GetPixels(), 200, top->GetPixelBytes());
        // A new layer map starts fully transparent, so the mask must be filled before the top
        // layer can show at all.
        top->GetAlphaMask().ClearToValue(255);
        c.reshape(*top);

        map->ResolveLayers(false);
        EXPECT_EQ(Bytes(map->GetPixels(), n * 3), std::vector<unsigned char>(n * 3, c.expected));
        EXPECT_EQ(Bytes(map->GetAlphaMaskPixels(), n), std::vector<unsigned char>(n, 255));
    }
}

// [Layer maps] -----------------------------------------------------------------

TEST_F(MapSource, FirstMapLayerTakesOverEachMapsContent)
{
    std::mt19937 rng(5);
    auto masked = NewMap(16, 8);
    auto plain = NewMap(8, 8);
    // Both fully valid first, so that the take-over's invalidation shows.
    ValidateAll(*masked);
    ValidateAll(*plain);
    // Validation added a layer of its own. It has to be removed, since the take-over belongs to
    // the first layer of a group. The contents are filled in afterwards because resolving has just
    // overwritten the pixels.
    Group.Empty();
    FillRandom(masked->GetPixels(), masked->GetPixelBytes(), rng);
    FillRandom(masked->GetAlphaMaskPixels(), 16 * 8, rng);
    FillRandom(plain->GetPixels(), plain->GetPixelBytes(), rng);
    plain->GetAlphaMask().SetDimensions(0, 0, 1);
    // The take-over finds the maps through the project hook, so the list must be set before the
    // layer is added.
    ProjectMaps = {masked.get(), plain.get()};
    const std::vector<unsigned char> plainBefore = Bytes(plain->GetPixels(), plain->GetPixelBytes());

    TKSN_MapLayer* first = AddLayer("Background");
    for (TQORMaterialMapSource* map : ProjectMaps) {
        // The lookup is not asked to create anything, so a result other than null comes from the
        // take-over. The second layer, looked up in the same way below, gives null.
        TQORMaterialMapSource* layerMap = map->GetMapLayer(first, false);
        ASSERT_NE(layerMap, nullptr);
        EXPECT_EQ(Bytes(layerMap->GetPixels(), layerMap->GetPixelBytes()), Bytes(map->GetPixels(), map->GetPixelBytes()));
        EXPECT_EQ(map->GetStaleBlocks().size(), 4096u);
    }
    EXPECT_EQ(Bytes(masked->GetMapLayer(first, false)->GetAlphaMaskPixels(), 16 * 8),
              Bytes(masked->GetAlphaMaskPixels(), 16 * 8));
    // A map without a mask counts as opaque, so its layer map receives a mask of 255 in all 64
    // texels. That is also why the composite below returns the original bytes: 0 + v * 255 / 255 =
    // v.
    EXPECT_EQ(Bytes(plain->GetMapLayer(first, false)->GetAlphaMaskPixels(), 64), std::vector<unsigned char>(64, 255));

    // The composite of the one opaque layer is the map as it was.
    EXPECT_EQ(Bytes(plain->GetResolvedPixels(), plain->GetPixelBytes()), plainBefore);

    // A second layer takes nothing over.
    TKSN_MapLayer* second = AddLayer("Detail");
    EXPECT_EQ(plain->GetMapLayer(second, false), nullptr);
}

TEST_F(MapSource, LayerMapLookups)
{
    auto map = NewMap(8, 4);
    // With no layers in the group the map acts as its own layer map. As soon as layers exist, the
    // same null lookup returns null, as checked below.
    EXPECT_EQ(map->GetMapLayer(nullptr, false), map.get());   // group without layers
    EXPECT_EQ(map->GetCurrentLayerMap(true), map.get());
    EXPECT_EQ(map->GetCurrentLayerPixels(true), nullptr);

    TKSN_MapLayer* base = AddLayer("Base");
    TKSN_MapLayer* top = AddLayer("Top");
    EXPECT_EQ(map->GetMapLayer(nullptr, false), nullptr);
    EXPECT_EQ(map->GetMapLayer(top, false), nullptr);

    TQORMaterialMapSource* current = map->GetCurrentLayerMap(true);   // the first layer becomes current
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(Group.GetCurrentLayerID(), base->GetID());
    EXPECT_EQ(current, map->GetMapLayer(base, false));
    EXPECT_EQ(current, map->GetFirstLayerMap(false));
    // Asks without permission to create, so the pointer shows that the earlier call stored its
    // layer map and made the layer current.
    EXPECT_EQ(map->GetCurrentLayerPixels(false), current->GetPixels());
    // A new layer map: the map's size and name, black and fully transparent.
    EXPECT_STREQ(current->GetName(), map->GetName());
    EXPECT_EQ(Bytes(current->GetPixels(), 8 * 4 * 3), std::vector<unsigned char>(8 * 4 * 3, 0));
    EXPECT_EQ(Bytes(current->GetAlphaMaskPixels(), 8 * 4), std::vector<unsigned char>(8 * 4, 0));

    Group.SetCurrentLayer(top);
    EXPECT_EQ(map->GetCurrentLayerPixels(false), nullptr);   // no layer map yet
    EXPECT_NE(map->GetCurrentLayerMap(true), current);

    // Resizing the map resizes its mask and every layer map.
    map->GetAlphaMask().SetDimensions(8, 4, 1);
    map->Resize(16, 6);
    EXPECT_EQ(map->GetAlphaMask().GetWidth(), 16);
    EXPECT_EQ(current->GetWidth(), 16);
    EXPECT_EQ(current->GetAlphaMask().GetHeight(), 6);

    // Setting the same size makes the mask opaque.
    std::memset(map->GetAlphaMaskPixels(), 3, 16 * 6);
    map->SetDimensions(16, 6, 3);
    EXPECT_EQ(Bytes(map->GetAlphaMaskPixels(), 16 * 6), std::vector<unsigned char>(16 * 6, 255));

    // A path with backslashes is cut down to the file name, while one with forward slashes is kept
    // whole.
    map->SetMapFileName("C:\\Maps\\Skin\\face.png");
    EXPECT_STREQ(map->GetMapFileName(), "face.png");
    map->SetMapFileName("/home/maps/face.png");
    EXPECT_STREQ(map->GetMapFileName(), "/home/maps/face.png");
    // Six bytes hold five characters and the terminator, so the long path must arrive cut to
    // "/home" and still terminated.
    char small[6];
    map->GetMapFileName(small, sizeof small);
    EXPECT_STREQ(small, "/home");
}

// [Image files] ----------------------------------------------------------------

class MapSourceFiles : public MapSource {
protected:
    void SetUp() override
    {
        MapSource::SetUp();
        // The process number in the folder name keeps test programs running at the same time from
        // deleting each other's files.
        Folder = fs::temp_directory_path() / ("mapsource_test_" + std::to_string(::getpid()));
        fs::create_directories(Folder);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The overload with an error code does not throw for a file system error, so a folder that
        // cannot be removed still lets the base class take its hooks down.
        fs::remove_all(Folder, ignored);
        MapSource::TearDown();
    }
    std::string PathOf(const char* name) const { return (Folder / name).string(); }
    fs::path Folder;
};

TEST_F(MapSourceFiles, ImportWithMaskColourMasksExactlyThoseTexels)
{
    // Two rows, top first in the file; ' ' is the transparent colour.
    const std::string xpm = PathOf("masked.xpm");
    // The header line declares 3 columns, 2 rows, 2 colours and 1 character per pixel. The
    // temporary stream is closed at the end of the statement, so the file is complete before it is
    // imported.
    std::ofstream(xpm) << "/* XPM */\nstatic const char *img[] = {\n\"3 2 2 1\",\n\"  c None\",\n"
                          "\"x c #102030\",\n\"x x\",\n\" xx\"\n};\n";
    TQORMaterialMapSource map;
    ASSERT_TRUE(map.ImportFile(xpm.c_str()));
    ASSERT_EQ(map.GetWidth(), 3);
    ASSERT_TRUE(map.HasAlphaMask());
    // Map row 0 is the file's bottom row " xx".
    EXPECT_EQ(Bytes(map.GetAlphaMaskPixels(), 6), (std::vector<unsigned char>{0, 255, 255, 255, 0, 255}));
    // Skips the transparent first texel: the second one of row 0 is the first "x" of the file's
    // bottom row.
    EXPECT_EQ(Bytes(map.GetPixels() + 3, 3), (std::vector<unsigned char>{0x10, 0x20, 0x30}));
    EXPECT_FLOAT_EQ(map.GetAspect(), 1.5f);

    // A plain RGB file keeps a map without mask maskless.
    wxImage rgb(4, 2);
    rgb.SetRGB(0, 0, 1, 2, 3);
    ASSERT_TRUE(rgb.SaveFile(PathOf("plain.png"), wxBITMAP_TYPE_PNG));
    TQORMaterialMapSource plain;
    ASSERT_TRUE(plain.ImportFile(PathOf("plain.png").c_str()));
    EXPECT_FALSE(plain.HasAlphaMask());
    EXPECT_EQ(Bytes(plain.GetPixels() + 3 * 4, 3), (std::vector<unsigned char>{1, 2, 3}));   // top-left is row 1

    // A failed import must leave the map as the previous one made it, hence the check that the
    // width is still 4.
    EXPECT_FALSE(plain.ImportFile(PathOf("missing.png").c_str()));
    EXPECT_EQ(plain.GetWidth(), 4);
}

TEST_F(MapSourceFiles, TruncatedFileIsRefusedAndTheMapKeepsItsPixelsAndMask)
{
    // Formats whose toolkit readers fill the missing part (black, or grey for
    // JPEG) instead of failing. The fixtures are written before anything has
    // loaded a file, so the handlers are registered here.
    QORImage_RegisterHandlers();
    wxImage picture(24, 16);
    std::mt19937 rng(11);
    FillRandom(picture.GetData(), 24 * 16 * 3, rng);
    // The alpha buffer must be created first; without it there would be nothing for the next fill
    // to write to.
    picture.InitAlpha();
    FillRandom(picture.GetAlpha(), 24 * 16, rng);
    const std::pair<const char*, wxBitmapType> formats[] = {
        {"cut.tga", wxBITMAP_TYPE_TGA}, {"cut.pcx", wxBITMAP_TYPE_PCX}, {"cut.jpg", wxBITMAP_TYPE_JPEG}};
    for (const auto& [name, type] : formats) {
        SCOPED_TRACE(name);
        const std::string path = PathOf(name);
        ASSERT_TRUE(picture.SaveFile(path, type));
        {
            TQORMaterialMapSource whole;
            // Importing the complete file first shows that format and contents are acceptable, so
            // the refusal further down can only come from the missing last third.
            ASSERT_TRUE(whole.ImportFile(path.c_str()));
        }
        fs::resize_file(path, fs::file_size(path) * 2 / 3);

        auto map = NewMap(5, 3);
        map->GetAlphaMask().SetDimensions(5, 3, 1);
        FillRandom(map->GetPixels(), map->GetPixelBytes(), rng);
        FillRandom(map->GetAlphaMaskPixels(), 15, rng);
        // Copies, not pointers: an import that changed the buffers in place would change both
        // sides of a comparison made through the pointers.
        const auto pixels = Bytes(map->GetPixels(), 45);
        const auto mask = Bytes(map->GetAlphaMaskPixels(), 15);
        EXPECT_FALSE(map->ImportFile(path.c_str()));
        EXPECT_EQ(map->GetWidth(), 5);
        EXPECT_EQ(map->GetHeight(), 3);
        EXPECT_EQ(Bytes(map->GetPixels(), 45), pixels);
        EXPECT_EQ(Bytes(map->GetAlphaMaskPixels(), 15), mask);
    }
}

TEST_F(MapSourceFiles, ExportWritesPixelsAndMaskAndInvalidates)
{
    std::mt19937 rng(3);
    auto map = NewMap(5, 3);
    FillRandom(map->GetPixels(), map->GetPixelBytes(), rng);
    map->GetAlphaMask().SetDimensions(5, 3, 1);
    FillRandom(map->GetAlphaMaskPixels(), 15, rng);
    ValidateAll(*map);   // an empty layer: the resolved image is transparent black over the grid
    // With the group empty there is nothing to composite, so the export has to write the map's own
    // bytes. They are filled again here because validation replaced the pixels with the grid.
    Group.Empty();
    FillRandom(map->GetPixels(), map->GetPixelBytes(), rng);
    FillRandom(map->GetAlphaMaskPixels(), 15, rng);

    // A name with accents and a space is written under that name.
    const std::string png = PathOf("\xc3\xa9t\xc3\xa9 out.png");
    ASSERT_TRUE(map->ExportFile(png.c_str()));
    ASSERT_TRUE(fs::is_regular_file(png));
    // Validation had emptied the queue, so the full count shows that the whole map was marked
    // again.
    EXPECT_EQ(map->GetStaleBlocks().size(), 4096u);
    TQORMaterialMapSource back;
    ASSERT_TRUE(back.ImportFile(png.c_str()));
    // PNG is lossless, so pixels and mask must come back byte for byte.
    EXPECT_EQ(Bytes(back.GetPixels(), 45), Bytes(map->GetPixels(), 45));
    EXPECT_EQ(Bytes(back.GetAlphaMaskPixels(), 15), Bytes(map->GetAlphaMaskPixels(), 15));

    EXPECT_FALSE(map->ExportFile(PathOf("no_such_folder/out.png").c_str()));
}

TEST_F(MapSourceFiles, EveryAcceptedSizeReloadsAtItsSizeWithItsMask)
{
    struct Case {
        int w, h;           // asked of Initialize
        int keptW, keptH;   // what the map is, and reloads as
    };
    // The last row asks for 20001 and gets 20000: creating a map reduces the side to the limit.
    // Importing, checked further down, refuses such a picture instead.
    const Case cases[] = {
        {1, 1, 1, 1}, {1, 7, 1, 7}, {7, 1, 7, 1}, {3, 5, 3, 5},
        {20000, 2, 20000, 2}, {20001, 2, 20000, 2},   // one rule: a side above the limit is never created
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        Warnings.clear();
        TQORMaterialMapSource map;
        map.SetName("Size.PNG");
        map.Initialize(c.w, c.h, nullptr);
        ASSERT_EQ(map.GetWidth(), c.keptW);
        ASSERT_EQ(map.GetHeight(), c.keptH);
        // Both factors are widened before the multiplication, so the product is not computed in
        // int.
        const size_t texels = size_t(c.keptW) * size_t(c.keptH);
        FillRandom(map.GetPixels(), map.GetPixelBytes(), rng);
        map.GetAlphaMask().SetDimensions(c.keptW, c.keptH, 1);
        FillRandom(map.GetAlphaMaskPixels(), texels, rng);
        {
            FILE* out = std::fopen(PathOf("map.txt").c_str(), "wb");
            ASSERT_NE(out, nullptr);
            WriteMapBlock(out, map);
            // Closing flushes the text to disk before the same path is opened for reading.
            std::fclose(out);
        }
        FILE* in = std::fopen(PathOf("map.txt").c_str(), "rb");
        ASSERT_NE(in, nullptr);
        TQORMaterialMapSource back;
        back.LoadFromStream_Text(in);
        std::fclose(in);
        EXPECT_EQ(back.GetWidth(), c.keptW);
        EXPECT_EQ(back.GetHeight(), c.keptH);
        ASSERT_TRUE(back.HasAlphaMask());
        EXPECT_TRUE(Bytes(back.GetPixels(), map.GetPixelBytes()) == Bytes(map.GetPixels(), map.GetPixelBytes()));
        EXPECT_TRUE(Bytes(back.GetAlphaMaskPixels(), texels) == Bytes(map.GetAlphaMaskPixels(), texels));
        EXPECT_TRUE(Warnings.empty());
    }

    // Importing keeps to the same rule: a side above the limit is refused, a single pixel taken as it is.
    struct ImportCase { int w, h; bool accepted; };
    const ImportCase imports[] = {{1, 1, true}, {1, 7, true}, {20001, 2, false}};
    for (const ImportCase& c : imports) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " imported");
        wxImage image(c.w, c.h);
        const std::string png = PathOf("import.png");
        ASSERT_TRUE(image.SaveFile(png, wxBITMAP_TYPE_PNG));
        TQORMaterialMapSource map;
        // Gives the map a known size first, so that a refused picture can be recognised by the 4 x
        // 4 map that is still there.
        map.Initialize(4, 4, nullptr);
        EXPECT_EQ(map.ImportFile(png.c_str()), c.accepted);
        EXPECT_EQ(map.GetWidth(), c.accepted ? c.w : 4);
        EXPECT_EQ(map.GetHeight(), c.accepted ? c.h : 4);
    }
}

// [The "map" block] ------------------------------------------------------------

TEST_F(MapSource, MapBlockRoundTrip)
{
    // The map has 8 * 6 = 48 texels, which accounts for the 144 pixel bytes and 48 mask bytes
    // compared below.
    std::mt19937 rng(11);
    auto map = NewMap(8, 6);
    map->SetName("Skin.PNG");
    map->SetMapFileName("skin.png");
    const float colour[3] = {0.25f, 0.5f, 1.0f};
    map->SetDefaultColor(colour);
    FillRandom(map->GetPixels(), map->GetPixelBytes(), rng);
    map->GetAlphaMask().SetDimensions(8, 6, 1);
    FillRandom(map->GetAlphaMaskPixels(), 48, rng);
    TKSN_MapLayer* bottom = AddLayer("Bottom");
    TKSN_MapLayer* top = AddLayer("Top", 3);
    TQORMaterialMapSource* bottomMap = PaintLayer(*map, bottom, true, rng);
    TQORMaterialMapSource* topMap = PaintLayer(*map, top, true, rng);
    // Gives one layer map a name that differs from the map's, so a loader that simply passed on
    // the map's name would be noticed.
    bottomMap->SetName("Bottom paint");

    FILE* f = std::tmpfile();
    WriteMapBlock(f, *map);
    const std::string text = ReadAll(f);
    EXPECT_LT(text.find("layer\tBottom"), text.find("layer\tTop"));   // bottom layer first
    EXPECT_NE(text.find("\tDefaultColor\t0.25000000 0.50000000 1.00000000\n"), std::string::npos);
    // The indent is back at zero once the blocks that were opened have been closed again.
    EXPECT_EQ(TextFileIndent, 0);

    std::rewind(f);
    TQORMaterialMapSource back;
    // The group has to be attached before loading, since a layer block names its layer and is
    // matched against the layers that exist.
    back.SetLayerTopGroup(&Group);
    back.LoadFromStream_Text(f);
    std::fclose(f);

    EXPECT_STREQ(back.GetName(), "Skin.PNG");
    EXPECT_STREQ(back.GetMapFileName(), "skin.png");
    EXPECT_EQ(std::vector<float>(back.GetDefaultColor(), back.GetDefaultColor() + 3),
              std::vector<float>(colour, colour + 3));
    // Must be compared before the resolved pixels are requested at the end, because resolving
    // writes the composite into these same buffers.
    EXPECT_EQ(Bytes(back.GetPixels(), 144), Bytes(map->GetPixels(), 144));
    EXPECT_EQ(Bytes(back.GetAlphaMaskPixels(), 48), Bytes(map->GetAlphaMaskPixels(), 48));
    for (auto [layer, original] : {std::pair{bottom, bottomMap}, std::pair{top, topMap}}) {
        SCOPED_TRACE(layer->GetName());
        TQORMaterialMapSource* loaded = back.GetMapLayer(layer, false);
        ASSERT_NE(loaded, nullptr);
        EXPECT_STREQ(loaded->GetName(), original->GetName());
        EXPECT_EQ(loaded->GetLayerTopGroupID(), Group.GetID());
        EXPECT_EQ(Bytes(loaded->GetPixels(), 144), Bytes(original->GetPixels(), 144));
        EXPECT_EQ(Bytes(loaded->GetAlphaMaskPixels(), 48), Bytes(original->GetAlphaMaskPixels(), 48));
    }
    // The composite follows from the loaded layers exactly as from the originals.
    map->InvalidateResolvedMap();
    EXPECT_EQ(Bytes(back.GetResolvedPixels(), 144), Bytes(map->GetResolvedPixels(), 144));
    EXPECT_TRUE(Warnings.empty());
}

TEST_F(MapSource, MapBlockWithFaultyParts)
{
    std::mt19937 rng(2);
    auto source = NewMap(4, 4);
    source->SetName("Face.PNG");
    FillRandom(source->GetPixels(), source->GetPixelBytes(), rng);
    source->GetAlphaMask().SetDimensions(4, 4, 1);
    std::memset(source->GetAlphaMaskPixels(), 9, 16);
    TQORMaterialMapSource stray;
    stray.Initialize(4, 4, nullptr);

    FILE* f = std::tmpfile();
    {
        TStartTextFileBlock block("map", "0", f, true);
        source->SaveToStream_Text(f, false);   // a good mask first...
        const unsigned char five[5] = {1, 2, 3, 4, 5};
        // Five bytes where 4 * 4 = 16 are needed. The later entry counts even though it is faulty:
        // the map ends up without a mask instead of falling back on the valid one read before it.
        SaveBinaryDataToTextFile(f, five, 5, "mask");   // ...then one of the wrong size
        {
            TStartTextFileBlock layer("layer", "No such layer", f, true);
            stray.SaveToStream_Text(f, false);
        }
        // Placed after the faulty parts, so these two values arrive only if the reader skipped
        // them cleanly. The format also replaces the extension in the name, turning Face.PNG into
        // Face.JPG.
        std::fputs("\tFileFormat\tJPG\n\tMapFileName\tafter.png\n", f);
    }
    std::rewind(f);
    TQORMaterialMapSource back;
    back.LoadFromStream_Text(f);
    std::fclose(f);

    EXPECT_EQ(Bytes(back.GetPixels(), 48), Bytes(source->GetPixels(), 48));   // pixels kept
    EXPECT_FALSE(back.HasAlphaMask());                                          // mask dropped
    ASSERT_EQ(Warnings.size(), 1u);
    // The text still says Face.PNG because the mask is read before the line that changes the
    // format. Being the single warning, it also shows that the unknown layer is skipped silently.
    EXPECT_EQ(Warnings[0], "The mask in the map 'Face.PNG' has the wrong dimensions");
    TKSN_LayerIDIterator begin, end;
    back.GetRawLayerDataIterators(begin, end);
    EXPECT_EQ(begin, end);                                 // the unknown layer was skipped
    EXPECT_STREQ(back.GetMapFileName(), "after.png");      // and reading went on
    EXPECT_STREQ(back.GetName(), "Face.JPG");
    EXPECT_STREQ(back.GetFileFormat(), "JPG");
}

TEST_F(MapSource, DefaultColourComponentsThatAreNoNumberKeepTheirValues)
{
    // A colour of no number would reach the colour picker and the drawing.
    struct Case {
        const char* line;
        std::vector<float> colour;
    };
    // Reading stops at the first component that is not a finite number: the ones before it are
    // taken, while it and those after it keep 0.25, even where a valid 0.5 follows. 1e50 is beyond
    // the range of a float and is treated like infinity; a leading plus sign is accepted.
    const Case cases[] = {
        {"nan 0.5 0.5", {0.25f, 0.25f, 0.25f}},
        {"0.5 inf 0.5", {0.5f, 0.25f, 0.25f}},
        {"0.5 0.5 -infinity", {0.5f, 0.5f, 0.25f}},
        {"0.5 1e50 0.5", {0.5f, 0.25f, 0.25f}},
        {"+0.5 0.5 0.5", {0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FILE* f = std::tmpfile();
        std::fprintf(f, "map\t0\n{\n\tDefaultColor\t%s\n}\n", c.line);
        std::rewind(f);
        TQORMaterialMapSource back;
        // The start value differs from the 0.5 in the lines, so a kept component can be told from
        // one that was read. Both values are exact in binary, which allows comparison without a
        // tolerance.
        const float start[3] = {0.25f, 0.25f, 0.25f};
        back.SetDefaultColor(start);
        back.LoadFromStream_Text(f);
        std::fclose(f);
        EXPECT_EQ(std::vector<float>(back.GetDefaultColor(), back.GetDefaultColor() + 3), c.colour);
    }
}

} // namespace
