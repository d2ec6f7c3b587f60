// Image maps: sizing, copying and resampling, the pixel operations, paging to
// the virtual-memory store, the texture wrapper's buffer, image file import
// and export, thumbnails, and (against a real GLX context under Xvfb) the
// preview texture and the GL texture read back from OpenGL.
#include "QORImageMap.h"

#include "OS.h"
#include "QORGL.h"
#include "QORImage.h"
#include "QORMemory.h"
#include "QORVirtualMemory.h"
#include "QORVirtualMemory_Internal.h"
#include "KsnTestGL.h"
#include "KsnTestSupport.h"
#include "KsnTestWx.h"
#include "KsnNoNewFiles.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The toolkit's base answers the temporary folder and decodes images.
[[maybe_unused]] const auto* const RegisteredWx = KsnRegisterWxBase();

// Records every box; never blocks.
struct TRecordingDialogs : TBoxRecorder {
    // Each box is answered with Ok at once, and the tests read the recorded texts from Boxes.
    TRecordingDialogs() : TBoxRecorder(TOSBoxAnswer::Ok) {}
};

// Kept outside the fixture because the debug hook is a plain function with no object to write to.
// The fixture empties it before each test; each line is copied into a string, so the caller's
// buffer may be reused.
std::vector<std::string> DebugLines;
void RecordDebug(char* text) { DebugLines.push_back(text); }

using TBytes = std::vector<unsigned char>;

// Copies the pixels out, or gives an empty vector if the map has none. GetPixels() fetches a
// paged-out map back into memory, so a test must check ArePixelsInVirtualMemory() before it calls
// this.
TBytes PixelsOf(TQORImageMap& map)
{
    const unsigned char* p = map.GetPixels();
    return p ? TBytes(p, p + map.GetPixelBytes()) : TBytes();
}

// A map of the given size and depth holding exactly these bytes.
std::unique_ptr<TQORImageMap> MakeMap(int width, int height, int depth, const TBytes& bytes)
{
    auto map = std::make_unique<TQORImageMap>();
    map->SetDimensions(width, height, char(depth));
    // Copies as many bytes as the map needs, so the vector must hold at least that many. An empty
    // vector leaves the pixels as SetDimensions made them, for tests that overwrite or ignore
    // them.
    if (!bytes.empty()) std::memcpy(map->GetPixels(), bytes.data(), map->GetPixelBytes());
    return map;
}

// A reproducible pattern that differs from pixel to pixel and channel to channel.
TBytes Pattern(size_t n, unsigned seed = 7)
{
    TBytes out(n);
    // With seed 7 the first bytes are 77 and 114. The product alone would repeat every 256 bytes;
    // the shifted term adds 8 per 256, so byte 256 is 85 and not 77 again. Data that is displaced
    // by a whole block therefore shows up.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>((i * 37 + seed * 11 + (i >> 5)) & 0xFF);
    return out;
}

// Every test gets a scripted dialog provider, a debug hook and a private
// temporary folder with a started virtual-memory store.
class ImageMapTest : public ::testing::Test {
protected:
    TRecordingDialogs Dialogs;
    TTempStoreFolder Store;
    // A reference and not a copy: it is bound when the fixture is built and shows whatever path
    // the store holds later.
    const fs::path& Folder = Store.Folder;

    void SetUp() override
    {
        // The hooks are set before the store opens, so boxes and debug lines from opening it are
        // caught as well. If Open fails, the test body is skipped, but TearDown still runs and
        // undoes these settings.
        OS.SetDialogProvider(&Dialogs);
        DebugLines.clear();
        OS.AssignOnDebugMessage(RecordDebug);
        ASSERT_TRUE(Store.Open("ksn_imagemap_"));
    }
    void TearDown() override
    {
        // The store closes while the hooks are still in place. They must then be cleared, because
        // OS outlives this fixture and would keep a pointer to its Dialogs member.
        Store.Close();
        OS.AssignOnDebugMessage(nullptr);
        OS.SetDialogProvider(nullptr);
    }
    std::string PathIn(const char* name) const { return (Folder / name).string(); }
};

// [Sizing, copying, resampling] -------------------------------------------------

TEST_F(ImageMapTest, SetDimensionsKeepsPixelsOnlyWhenNothingChanges)
{
    auto map = MakeMap(8, 4, 3, Pattern(8 * 4 * 3));
    map->PushPixelsToVirtualMemory();
    map->SetDimensions(8, 4, 3);
    EXPECT_TRUE(map->ArePixelsInVirtualMemory()) << "same size and depth leaves a paged-out copy alone";
    EXPECT_EQ(PixelsOf(*map), Pattern(8 * 4 * 3));

    struct TCase { int w, h, depth; };
    // Each case changes one thing against 8 x 4 x 3: the depth, the width or the height.
    for (TCase c : {TCase{8, 4, 4}, TCase{9, 4, 3}, TCase{8, 5, 3}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.depth);
        auto m = MakeMap(8, 4, 3, Pattern(8 * 4 * 3));
        m->PushPixelsToVirtualMemory();
        m->SetDimensions(c.w, c.h, char(c.depth));
        // With a new shape the paged-out copy no longer counts; the map has a buffer of the new
        // size at once, for example 9 * 4 * 3 = 108 bytes.
        EXPECT_FALSE(m->ArePixelsInVirtualMemory());
        EXPECT_TRUE(m->AreHelpersInvalid());
        ASSERT_NE(m->GetPixels(), nullptr);
        EXPECT_EQ(m->GetPixelBytes(), size_t(c.w) * size_t(c.h) * size_t(c.depth));
    }
}

TEST_F(ImageMapTest, CopyTakesBytesAndNotifiesOnlyWhenTheShapeChanges)
{
    // The seeds differ, so source and target hold different bytes before each copy and a copy that
    // did nothing would fail.
    auto source = MakeMap(64, 64, 3, Pattern(64 * 64 * 3, 1));
    auto target = MakeMap(64, 64, 3, Pattern(64 * 64 * 3, 2));
    target->Copy(source.get());
    EXPECT_EQ(PixelsOf(*target), PixelsOf(*source));

    auto rgba = MakeMap(32, 32, 4, Pattern(32 * 32 * 4, 3));
    target->Copy(rgba.get());
    EXPECT_EQ(target->GetWidth(), 32);
    EXPECT_EQ(target->GetBytesPerPixel(), 4);
    EXPECT_TRUE(target->AreHelpersInvalid());
    EXPECT_EQ(PixelsOf(*target), PixelsOf(*rgba));

    // A map may be handed its own bytes to copy.
    const TBytes all = PixelsOf(*rgba);
    // The source pointer lies in the target's own buffer, so the bytes must be taken before that
    // buffer is released. The result is the first 16 * 16 * 4 = 1024 bytes in a row, not a 16 x 16
    // corner of the old picture.
    target->CreateWithPixelData(target->GetPixels(), 16, 16, 4, false);
    EXPECT_EQ(PixelsOf(*target), TBytes(all.begin(), all.begin() + 16 * 16 * 4));
}

TEST_F(ImageMapTest, ResizeResamplesOrReleasesAndKeepsTheDepth)
{
    // 2 x 2 RGB, nearest to 4 x 4: every source pixel becomes a 2 x 2 block.
    const TBytes small = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    auto map = MakeMap(2, 2, 3, small);
    map->Resize(4, 4, QORImageMap_Resize_Nearest);
    ASSERT_EQ(map->GetWidth(), 4);
    const TBytes big = PixelsOf(*map);
    // Halving the target position gives the source pixel: target (3, 1) maps to source (1, 0),
    // whose first byte is small[3] = 4.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(big[size_t((y * 4 + x) * 3 + c)], small[size_t(((y / 2) * 2 + x / 2) * 3 + c)]);

    const unsigned char* kept = map->GetPixels();
    map->Resize(4, 4, QORImageMap_Resize_Bilinear);
    EXPECT_EQ(map->GetPixels(), kept) << "same size: nothing happens, whatever the type";

    // A zero size releases the buffer, but the depth of 3 stays, so a later Resize still knows how
    // many bytes a pixel has.
    map->Resize(0, 0, QORImageMap_Resize_Bilinear);
    EXPECT_EQ(map->GetWidth(), 0);
    EXPECT_EQ(map->GetBytesPerPixel(), 3);
    EXPECT_EQ(map->GetPixels(), nullptr);
}

TEST_F(ImageMapTest, ResizeFromNeedsEqualDepthsAndClosestPicksExactSourcePixels)
{
    auto grey = MakeMap(4, 4, 1, Pattern(16));
    auto rgb = MakeMap(2, 2, 3, TBytes(12, 9));
    // One byte a pixel against three: the call leaves the target as it was, with its twelve bytes
    // of 9.
    rgb->ResizeFrom(grey.get(), true);
    EXPECT_EQ(PixelsOf(*rgb), TBytes(12, 9));

    auto source = MakeMap(4, 4, 4, Pattern(64));
    auto target = MakeMap(2, 2, 4, {});
    target->ResizeFrom(source.get(), true);
    const TBytes s = PixelsOf(*source), t = PixelsOf(*target);
    // Pairs of x and y. Halving 4 x 4 steps by two source pixels, so each target pixel is the
    // first one of its 2 x 2 block and nothing is averaged. Target pixel 1 starts at source byte
    // (0 * 4 + 2) * 4 = 8.
    const int picks[4][2] = {{0, 0}, {2, 0}, {0, 2}, {2, 2}};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(t[size_t(i * 4 + c)], s[size_t((picks[i][1] * 4 + picks[i][0]) * 4 + c)]) << "pixel " << i;

    // The buffers have the right size for two bytes a pixel (2 * 2 * 2 and 4 * 4 * 2), so the
    // refusal is due to the depth alone. It is reported twice, by the false result and by one box.
    unsigned char dst[8] = {};
    unsigned char src[32] = {};
    EXPECT_FALSE(ResizeImageClosest(dst, 2, 2, src, 4, 4, 2));
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0], "The color depth 2 is not supported by ResizeImageClosest()");
}

// [Pixel operations] ------------------------------------------------------------

TEST_F(ImageMapTest, ClearToColorWritesOnePixelOfTheMapsDepth)
{
    unsigned char bytes[4] = {10, 20, 30, 40};
    // Floats are clamped to 0..1 and then scaled with the fraction cut off: 1.5 gives 255, -0.2
    // gives 0, and 0.5 gives 127 from 127.5. A NaN ends up as 0.
    float floats[3] = {1.5f, -0.2f, 0.5f};
    float notANumber[3] = {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f};
    struct TCase {
        int depth;
        bool useFloats;
        float* colour;
        TBytes pixel;
    };
    const TCase cases[] = {
        {1, false, nullptr, {10}},
        {3, false, nullptr, {10, 20, 30}},
        {4, false, nullptr, {10, 20, 30, 40}},
        {3, true, floats, {255, 0, 127}},
        {4, true, floats, {255, 0, 127, 255}},   // opaque: the float colour has no alpha
        {3, true, notANumber, {0, 255, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << (c.useFloats ? " floats" : " bytes"));
        auto map = MakeMap(5, 3, c.depth, {});
        // The overload is picked by pointer type at compile time, so the two kinds of colour need
        // a branch each.
        if (c.useFloats)
            map->ClearToColor(c.colour);
        else
            map->ClearToColor(bytes);
        EXPECT_TRUE(map->AreHelpersInvalid());
        const TBytes all = PixelsOf(*map);
        // The expected pixel repeats over the whole map, so a byte left out at the end of a row or
        // of the map is found too.
        for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], c.pixel[i % c.pixel.size()]) << "byte " << i;
    }
}

TEST_F(ImageMapTest, InvertAndClearToValueTouchEveryByte)
{
    auto map = MakeMap(3, 2, 4, {});
    // All 3 * 2 * 4 = 24 bytes become 255 and then 0, the alpha bytes included.
    map->ClearToValue(255);
    map->InvertColors();
    EXPECT_EQ(PixelsOf(*map), TBytes(24, 0)) << "alpha inverted too";
}

TEST_F(ImageMapTest, BlurAlphaMapDividesByNineAlsoAtTheEdges)
{
    const int w = 5, h = 4;
    TBytes bytes(size_t(w * h * 4));
    // Alpha is 255 everywhere, so any lower value after the blur comes from the edge rule. The
    // colour bytes hold their own index, at most 78, which shows whether the blur touched them.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (i % 4 == 3) ? 255 : static_cast<unsigned char>(i);
    auto map = MakeMap(w, h, 4, bytes);
    map->BlurAlphaMap(1);
    const TBytes out = PixelsOf(*map);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool edgeX = x == 0 || x == w - 1, edgeY = y == 0 || y == h - 1;
            // The sum always goes by nine, and neighbours outside the map add nothing. A corner
            // has 4 pixels inside, 255 * 4 / 9 = 113; an edge has 6, 255 * 6 / 9 = 170; an inner
            // pixel has all 9 and stays at 255.
            const int expected = edgeX && edgeY ? 113 : (edgeX || edgeY ? 170 : 255);
            const size_t at = size_t((y * w + x) * 4);
            EXPECT_EQ(out[at + 3], expected) << x << "," << y;
            for (int c = 0; c < 3; ++c) EXPECT_EQ(out[at + size_t(c)], bytes[at + size_t(c)]);
        }
    }

    // Only 4-byte maps are blurred or bled; no passes change nothing.
    auto rgb = MakeMap(3, 3, 3, Pattern(27));
    rgb->BlurAlphaMap(2);
    rgb->BleedColorsInNullAlphaZone(2);
    EXPECT_EQ(PixelsOf(*rgb), Pattern(27));
    auto again = MakeMap(w, h, 4, bytes);
    again->BlurAlphaMap(0);
    EXPECT_EQ(PixelsOf(*again), bytes);
}

TEST_F(ImageMapTest, BleedGrowsColourOnePixelPerPassAndKeepsAlpha)
{
    // Three pixels in a row: opaque red, then two that are black and fully transparent.
    const TBytes start = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    struct TCase {
        const char* name;
        std::vector<int> calls;   // passes of each call
        TBytes expected;
    };
    // Within one call, a pixel coloured by one pass feeds the next, so two passes carry the red to
    // the third pixel. The alpha bytes are the same as at the start in each result.
    const TCase cases[] = {
        {"one pass", {1}, {255, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0}},
        {"two passes", {2}, {255, 0, 0, 255, 255, 0, 0, 0, 255, 0, 0, 0}},
        // The alpha is restored after each call, so the middle pixel no longer counts.
        {"two calls of one pass", {1, 1}, {255, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto map = MakeMap(3, 1, 4, start);
        for (int passes : c.calls) map->BleedColorsInNullAlphaZone(passes);
        EXPECT_EQ(PixelsOf(*map), c.expected);
    }

    // A partly transparent pixel moves towards its neighbours' average; an opaque one stays.
    auto map = MakeMap(2, 1, 4, {200, 100, 0, 255, 0, 0, 200, 51});
    map->BleedColorsInNullAlphaZone(1);
    // Average of both: (100, 50, 100, 153); the right pixel keeps 51/255 of its own.
    EXPECT_EQ(PixelsOf(*map), (TBytes{200, 100, 0, 255, 80, 40, 120, 51}));
}

// [Paging and the texture wrapper] ----------------------------------------------

TEST_F(ImageMapTest, PushThenPopGivesTheSameBytes)
{
    const TBytes bytes = Pattern(37 * 23 * 4, 5);
    auto map = MakeMap(37, 23, 4, bytes);
    map->PushPixelsToVirtualMemory();
    EXPECT_TRUE(map->ArePixelsInVirtualMemory());
    // Reading the pixels is what brings them back, so the check on the next line has to follow
    // this one.
    EXPECT_EQ(PixelsOf(*map), bytes);
    EXPECT_FALSE(map->ArePixelsInVirtualMemory());
    // Fatal, because the lines below index the first three entries. More lines are allowed, and
    // the last text is compared by its start since the measured time differs from run to run.
    ASSERT_GE(DebugLines.size(), 3u);
    EXPECT_EQ(DebugLines[0], "Pushing pixels to virtual memory");
    EXPECT_EQ(DebugLines[1], "Popping pixels");
    EXPECT_EQ(DebugLines[2].rfind("Time to pop pixels = ", 0), 0u);

    TQORImageMap empty;
    // A map without pixels has nothing to page out, so it does not count as paged out afterwards.
    empty.PushPixelsToVirtualMemory();
    EXPECT_FALSE(empty.ArePixelsInVirtualMemory());

    // Operations on a paged-out map fetch it back first.
    map->PushPixelsToVirtualMemory();
    map->InvertColors();
    // The first byte is 5 * 11 = 55, so 200 is expected. Inverting without fetching the pixels
    // first could not give that.
    EXPECT_EQ(PixelsOf(*map)[0], 255 - bytes[0]);
}

TEST_F(ImageMapTest, ListPushPagesEveryMapOnceAndLeavesTheRestWhereTheStoreStops)
{
    auto a = MakeMap(37, 23, 4, Pattern(37 * 23 * 4, 1));
    auto b = MakeMap(5, 3, 1, Pattern(15, 2));
    auto paged = MakeMap(4, 4, 3, Pattern(48, 3));
    paged->PushPixelsToVirtualMemory();
    TQORImageMap empty;
    // Taken before the push, while the map still has its buffer, so the wrapper has a pointer that
    // the push must clear.
    TQORglutTexture* wrapper = a->GetTextureWrapping();
    // The list mixes the special cases: an empty map, the same map twice, and one that is already
    // paged out.
    TQORImageMap* list[] = {a.get(), &empty, b.get(), a.get(), paged.get()};
    // Paging out the single map above has logged a line already; clearing here leaves just the
    // lines of the list push to be counted.
    DebugLines.clear();
    TQORImageMap::PushPixelsToVirtualMemory(list, 5);
    for (TQORImageMap* map : {a.get(), b.get(), paged.get()}) EXPECT_TRUE(map->ArePixelsInVirtualMemory());
    EXPECT_FALSE(empty.ArePixelsInVirtualMemory());
    EXPECT_EQ(wrapper->GetPixels(), nullptr) << "no pointer into a buffer the store owns";
    EXPECT_EQ(DebugLines, std::vector<std::string>(2, "Pushing pixels to virtual memory")) << "a and b, a once";
    EXPECT_EQ(PixelsOf(*a), Pattern(37 * 23 * 4, 1));
    EXPECT_EQ(PixelsOf(*b), Pattern(15, 2));
    EXPECT_EQ(PixelsOf(*paged), Pattern(48, 3));

    // Where the store cannot make its next file, the maps from there on keep their pixels.
    QORVirtualMemory_SetFileSizeLimit(256 + 2000);
    // The maps above have been read back by now, so none of them still has pixels in the store
    // when it is cleaned up.
    QORVirtualMemory_CleanupEmptyVirtualMemory();
    auto c = MakeMap(20, 20, 3, Pattern(1200, 4));   // 1200 bytes: fits
    auto d = MakeMap(20, 20, 3, Pattern(1200, 5));   // needs the next file
    auto e = MakeMap(2, 2, 1, Pattern(4, 6));
    TQORImageMap* failing[] = {c.get(), d.get(), e.get()};
    {
        // The block keeps this guard alive for the push alone. The store can make files again
        // before the maps are read back below.
        TNoNewFiles noFiles;
        EXPECT_THROW(TQORImageMap::PushPixelsToVirtualMemory(failing, 3), std::logic_error);
    }
    // The limit is a setting of the store and not of this test, so it is put back to 0 before the
    // checks. EXPECT_THROW catches the exception, which is why this line is reached.
    QORVirtualMemory_SetFileSizeLimit(0);
    // The list is worked through in order and what was done before the throw stays done. The first
    // map remains paged out, the second keeps its pixels, and the third is not tried, small as it
    // is.
    EXPECT_TRUE(c->ArePixelsInVirtualMemory());
    EXPECT_FALSE(d->ArePixelsInVirtualMemory());
    EXPECT_FALSE(e->ArePixelsInVirtualMemory());
    EXPECT_EQ(PixelsOf(*c), Pattern(1200, 4));
    EXPECT_EQ(PixelsOf(*d), Pattern(1200, 5));
    EXPECT_EQ(PixelsOf(*e), Pattern(4, 6));
}

TEST_F(ImageMapTest, TextureWrapperFollowsEveryReplacedBuffer)
{
    auto map = MakeMap(4, 4, 4, Pattern(64));
    TQORglutTexture* wrapper = map->GetTextureWrapping();
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(map->GetTextureWrapping(), wrapper) << "made once";
    EXPECT_EQ(wrapper->GetPixels(), map->GetPixels());
    EXPECT_TRUE(wrapper->HasAlpha());

    map->PushPixelsToVirtualMemory();
    EXPECT_EQ(wrapper->GetPixels(), nullptr) << "no pointer into a buffer the store owns";
    EXPECT_EQ(wrapper->GetPixels(), map->GetPixelsNoThreadLock());

    // Changes size and depth together: the wrapper must pick up the new buffer, the new width and
    // the loss of the alpha channel.
    map->SetDimensions(8, 2, 3);
    EXPECT_EQ(wrapper->GetPixels(), map->GetPixels());
    EXPECT_EQ(wrapper->GetWidth(), 8);
    EXPECT_FALSE(wrapper->HasAlpha());

    map->Resize(3, 3, QORImageMap_Resize_Bilinear);
    EXPECT_EQ(wrapper->GetPixels(), map->GetPixels());

    // A grey map is drawn from an RGB copy: the wrapper reads three bytes a pixel.
    auto grey = MakeMap(2, 1, 1, {7, 200});
    TQORglutTexture* greyWrapper = grey->GetTextureWrapping();
    ASSERT_NE(greyWrapper->GetPixels(), nullptr);
    // The wrapper hands out a bare pointer, so the length of 6 comes from the test: two pixels of
    // three bytes, each grey value repeated.
    EXPECT_EQ(TBytes(greyWrapper->GetPixels(), greyWrapper->GetPixels() + 6), (TBytes{7, 7, 7, 200, 200, 200}));
}

// [Image files] ------------------------------------------------------------------

// Writes a picture given top row first, as files store it.
void WritePicture(const std::string& path, int w, int h, const TBytes& rgbTopDown, const TBytes& alpha = {})
{
    // The last argument skips clearing the image, as the copy below fills all of it. The vector
    // must therefore hold exactly w * h * 3 bytes.
    wxImage image(w, h, false);
    std::memcpy(image.GetData(), rgbTopDown.data(), rgbTopDown.size());
    if (!alpha.empty()) {
        // wxImage keeps alpha in an array of its own beside the colours, one byte a pixel, and
        // that array does not exist before InitAlpha().
        image.InitAlpha();
        std::memcpy(image.GetAlpha(), alpha.data(), alpha.size());
    }
    // The handlers must be registered before saving, since SaveFile picks the one to use from the
    // extension of the name.
    QORImage_RegisterHandlers();
    // A failed assertion in a helper returns from the helper alone; the calling test is marked as
    // failed but runs on.
    ASSERT_TRUE(image.SaveFile(wxString(path.c_str(), wxConvLibc)));
}

TEST_F(ImageMapTest, ImportTurnsRowsOverAndExportWritesTheSamePicture)
{
    const std::string red_over_blue = PathIn("rb.png");
    WritePicture(red_over_blue, 3, 2, {255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255});
    TQORImageMap map;
    ASSERT_TRUE(map.ImportFile(red_over_blue.c_str()));
    EXPECT_EQ(map.GetWidth(), 3);
    EXPECT_EQ(map.GetHeight(), 2);
    EXPECT_EQ(map.GetBytesPerPixel(), 3);
    EXPECT_EQ(PixelsOf(map), (TBytes{0, 0, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 0, 0}))
        << "row 0 is the bottom (blue) row";

    // A name with accents is written under that name.
    const std::string exported = PathIn("wieder \xc3\xbc.png");
    ASSERT_TRUE(map.ExportFile(exported.c_str()));
    ASSERT_TRUE(std::filesystem::is_regular_file(exported));
    TQORImageMap back;
    ASSERT_TRUE(back.ImportFile(exported.c_str()));
    // Export has to turn the rows over again. If it did not, the second import would turn them
    // once more and red and blue would change places.
    EXPECT_EQ(PixelsOf(back), PixelsOf(map));

    // The alpha of a file is not read.
    const std::string withAlpha = PathIn("alpha.png");
    // The first pixel is fully transparent, yet its colour 1, 2, 3 is expected back unchanged: the
    // alpha is dropped, not applied.
    WritePicture(withAlpha, 2, 1, {1, 2, 3, 4, 5, 6}, {0, 128});
    ASSERT_TRUE(back.ImportFile(withAlpha.c_str()));
    EXPECT_EQ(back.GetBytesPerPixel(), 3);
    EXPECT_EQ(PixelsOf(back), (TBytes{1, 2, 3, 4, 5, 6}));
}

TEST_F(ImageMapTest, GreyscaleImportAveragesAndExportsKeepTheirChannels)
{
    const std::string path = PathIn("grey.png");
    WritePicture(path, 2, 1, {200, 100, 1, 30, 60, 91});
    TQORImageMap grey;
    ASSERT_TRUE(grey.ImportFileAsGreyscale(path.c_str()));
    EXPECT_EQ(grey.GetBytesPerPixel(), 1);
    // Plain averages with the fraction cut off: (200 + 100 + 1) / 3 = 100 and (30 + 60 + 91) / 3 =
    // 60.
    EXPECT_EQ(PixelsOf(grey), (TBytes{100, 60}));

    struct TCase {
        int depth;
        TBytes pixels;      // one row
        TBytes rgb;         // what the file shows
        bool hasAlpha;
    };
    const TCase cases[] = {
        {1, {100, 60}, {100, 100, 100, 60, 60, 60}, false},
        {4, {1, 2, 3, 40, 4, 5, 6, 250}, {1, 2, 3, 4, 5, 6}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth);
        auto map = MakeMap(2, 1, c.depth, c.pixels);
        const std::string out = PathIn("export.png");
        ASSERT_TRUE(map->ExportFile(out.c_str()));
        // The file is read with wxImage itself and not with ImportFile, which would drop the alpha
        // this test looks for. A single row keeps the turning of rows out of the comparison.
        wxImage image;
        ASSERT_TRUE(image.LoadFile(wxString(out.c_str(), wxConvLibc)));
        EXPECT_EQ(TBytes(image.GetData(), image.GetData() + 6), c.rgb);
        // Fatal, because GetAlpha() gives null for an image without alpha and the next step reads
        // from it.
        ASSERT_EQ(image.HasAlpha(), c.hasAlpha);
        if (c.hasAlpha) {
            EXPECT_EQ(TBytes(image.GetAlpha(), image.GetAlpha() + 2), (TBytes{40, 250}));
        }
    }
}

TEST_F(ImageMapTest, UnreadableFileLeavesTheMapUnchangedAndSaysWhy)
{
    // A picture cut off after its first bytes: its format is known, its data is not there.
    const std::string whole = PathIn("whole.png"), truncated = PathIn("truncated.png");
    WritePicture(whole, 16, 16, Pattern(16 * 16 * 3));
    fs::copy_file(whole, truncated);
    // 48 bytes keep the PNG signature and the header chunk, 8 + 25 bytes, but hardly anything of
    // the picture data.
    fs::resize_file(truncated, 48);
    // A TGA cut off in its pixel data: the toolkit's reader would hand back
    // the missing part as black.
    const std::string wholeTga = PathIn("whole.tga"), truncatedTga = PathIn("truncated.tga");
    {
        wxImage picture(16, 16);
        const TBytes rgb = Pattern(16 * 16 * 3);
        std::memcpy(picture.GetData(), rgb.data(), rgb.size());
        ASSERT_TRUE(picture.SaveFile(wholeTga, wxBITMAP_TYPE_TGA));
    }
    fs::copy_file(wholeTga, truncatedTga);
    // Half of the file still has the header with the full size, while the pixel data ends midway.
    fs::resize_file(truncatedTga, fs::file_size(wholeTga) / 2);
    const std::string text = PathIn("notes.png");
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before anything imports it. The name ends in .png, but the content decides the
    // reason that is reported.
    std::ofstream(text, std::ios::binary) << "plain words, not a picture";
    struct TCase {
        std::string path;
        const char* reason;
    };
    const TCase cases[] = {
        {PathIn("missing.png"), "does not exist"},
        {truncated, "damaged"},
        {truncatedTga, "damaged"},
        {text, "not an image format"},
        {Folder.string(), "not a file"},
    };
    for (const TCase& c : cases) {
        for (bool asGrey : {false, true}) {
            SCOPED_TRACE(c.path + (asGrey ? " (grey)" : ""));
            // The same recorder serves all rounds, so it is emptied here for the count of one box
            // to hold for each import.
            Dialogs.Boxes.clear();
            // A fresh map for each round, with a size and depth none of the pictures has, so even
            // a partly applied import would show.
            auto map = MakeMap(3, 2, 4, Pattern(24));
            const bool ok = asGrey ? map->ImportFileAsGreyscale(c.path.c_str()) : map->ImportFile(c.path.c_str());
            EXPECT_FALSE(ok);
            EXPECT_EQ(map->GetWidth(), 3);
            EXPECT_EQ(map->GetBytesPerPixel(), 4);
            EXPECT_EQ(PixelsOf(*map), Pattern(24));
            ASSERT_EQ(Dialogs.Boxes.size(), 1u);
            // The message has to name the file as well as the reason, and there must be a single
            // box even when reading fails late.
            EXPECT_NE(Dialogs.Boxes[0].find(c.path), std::string::npos) << Dialogs.Boxes[0];
            EXPECT_NE(Dialogs.Boxes[0].find(c.reason), std::string::npos) << Dialogs.Boxes[0];
        }
    }

    auto map = MakeMap(2, 2, 3, Pattern(12));
    // A folder that is missing makes the export return false; it is not created on the way.
    EXPECT_FALSE(map->ExportFile(PathIn("no_such_folder/out.png").c_str()));
}

// [Thumbnails] -------------------------------------------------------------------

TEST_F(ImageMapTest, ThumbnailsAreCachedBySizeAndGreyShowsAsInk)
{
    auto grey = MakeMap(3, 1, 1, {0, 255, 64});
    // With false as the last argument the call just looks in the cache; with true it makes the
    // thumbnail if there is none.
    EXPECT_EQ(grey->GetThumbnail(32, 32, false), nullptr);
    TQORImageMap* first = grey->GetThumbnail(32, 32, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(grey->GetThumbnail(32, 32, true), first);
    // From here on the pointer in first must not be used, since its thumbnail is gone. The lookup
    // below shows that the cache is empty again.
    grey->DeleteThumbnails();
    EXPECT_EQ(grey->GetThumbnail(32, 32, false), nullptr);

    TQORImageMap* same = grey->GetThumbnail(3, 1, true);
    EXPECT_EQ(same->GetBytesPerPixel(), 3);
    // The thumbnail has the map's own size, so no resampling blurs the values. White and black
    // change places, but this is no straight inversion: 64 becomes 128, not 191.
    EXPECT_EQ(PixelsOf(*same), (TBytes{255, 255, 255, 0, 0, 0, 128, 128, 128}));

    auto rgba = MakeMap(2, 2, 4, Pattern(16));
    TQORImageMap* copy = rgba->CreateThumbnail(2, 2);
    // At the same size a four-byte map is copied byte for byte and keeps its depth, unlike the
    // grey map, which turns into RGB.
    EXPECT_EQ(copy->GetBytesPerPixel(), 4);
    EXPECT_EQ(PixelsOf(*copy), Pattern(16));
}

// [OpenGL] -----------------------------------------------------------------------

// The GL cases share one window with its context.
class ImageMapGLTest : public TWithTestGLWindow<ImageMapTest> {
protected:
    // The grid colour callback is global and would reach later tests, so it is cleared before the
    // base class takes down the rest.
    void TearDown() override
    {
        QORImageMap_AssignBackgroundGridColors(nullptr);
        ImageMapTest::TearDown();
    }
};

// What ReadTexture found: the size as OpenGL reports it, and rows packed without gaps.
struct TTextureImage {
    int Width = 0, Height = 0;
    TBytes Pixels;
};

// The level-0 image of a texture as OpenGL holds it.
TTextureImage ReadTexture(GLuint name, GLenum format)
{
    TTextureImage out;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &out.Width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &out.Height);
    // Any format other than GL_RGBA is taken as three bytes a pixel, so pass GL_RGB or GL_RGBA
    // only.
    const size_t depth = format == GL_RGBA ? 4 : 3;
    out.Pixels.resize(size_t(out.Width) * size_t(out.Height) * depth);
    // The default alignment of 4 would pad each row: two RGB pixels would take 8 bytes instead of
    // 6, and OpenGL would write past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.Pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

TEST_F(ImageMapGLTest, GLTextureHoldsTheResampledMap)
{
    const int w = 600, h = 300;
    auto map = MakeMap(w, h, 3, Pattern(size_t(w) * h * 3, 9));
    map->MakeGLTexture(1024, 1024);
    ASSERT_NE(map->GetGLTexure(), 0u);
    const TTextureImage texture = ReadTexture(map->GetGLTexure(), GL_RGB);
    // The sides become powers of two within the given limits: 600 goes up to 1024 and 300 to 512.
    EXPECT_EQ(texture.Width, 1024);
    EXPECT_EQ(texture.Height, 512);
    TBytes expected(size_t(1024) * 512 * 3);
    // The expected bytes come from ResizeImage on the same pixels. The test thus checks that the
    // texture holds that result, not that the resampling itself is right.
    ASSERT_TRUE(ResizeImage(expected.data(), 1024, 512, map->GetPixels(), w, h, 3));
    EXPECT_TRUE(texture.Pixels == expected) << "texture differs from the map resampled";

    // Made again: the old texture is let go, the new one is smaller.
    const GLuint old = map->GetGLTexure();
    map->MakeGLTexture(256, 256);
    // OpenGL may hand out the freed name again, so the old name being a texture is no proof of a
    // leak. It is one only if the map now uses a different name.
    EXPECT_FALSE(old != map->GetGLTexure() && glIsTexture(old)) << "the previous texture leaked";
    const TTextureImage small = ReadTexture(map->GetGLTexure(), GL_RGB);
    // Both sides hit the limit of 256, so the 2 to 1 shape of the map is not kept in the texture.
    EXPECT_EQ(small.Width, 256);
    EXPECT_EQ(small.Height, 256);
    map->FreeGLTexture();
    EXPECT_EQ(map->GetGLTexure(), 0u);

    // Grey is uploaded as RGB, RGBA keeps its alpha, 2 bytes get nothing.
    auto grey = MakeMap(2, 2, 1, {10, 20, 30, 40});
    grey->MakeGLTexture(16, 16);
    // Both sides are powers of two already, so nothing is resampled and the bytes can be listed.
    // Each grey value appears three times.
    EXPECT_EQ(ReadTexture(grey->GetGLTexure(), GL_RGB).Pixels, (TBytes{10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40}));
    auto rgba = MakeMap(2, 1, 4, {1, 2, 3, 4, 5, 6, 7, 8});
    rgba->MakeGLTexture(16, 16);
    EXPECT_EQ(ReadTexture(rgba->GetGLTexure(), GL_RGBA).Pixels, (TBytes{1, 2, 3, 4, 5, 6, 7, 8}));
    auto two = MakeMap(4, 4, 2, Pattern(32));
    two->MakeGLTexture(16, 16);
    // For an unsupported depth the texture name stays 0, which callers can test for.
    EXPECT_EQ(two->GetGLTexure(), 0u);
}

TEST_F(ImageMapGLTest, PreviewTextureSizesAndContents)
{
    struct TCase { int w, h, tw, th; };
    // The preview has size rules of its own: 300 goes down to 256 here, while MakeGLTexture takes
    // 300 up to 512. 40 goes up to 64, and 5000 ends at 1024.
    for (TCase c : {TCase{300, 1000, 256, 1024}, TCase{100, 40, 128, 64}, TCase{5000, 5000, 1024, 1024}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        auto map = MakeMap(c.w, c.h, 1, {});
        map->MakeThumbnail(nullptr, nullptr);
        EXPECT_EQ(map->GetPreviewTextureWidth(), c.tw);
        EXPECT_EQ(map->GetPreviewTextureHeight(), c.th);
        EXPECT_FALSE(map->AreHelpersInvalid());
        const TTextureImage texture = ReadTexture(map->GetPreviewTexture(), GL_RGB);
        EXPECT_EQ(texture.Width, c.tw);
        EXPECT_EQ(texture.Height, c.th);
        // The map's pixels were never set, so the white cannot come from them; for one byte a
        // pixel the preview does not depend on the content.
        EXPECT_EQ(texture.Pixels, TBytes(texture.Pixels.size(), 255)) << "a grey map has a white preview";
    }

    // RGB: nearest samples; RGBA: over the grid colours, 4 x 4 map-pixel cells.
    auto rgb = MakeMap(2, 2, 3, Pattern(12));
    rgb->MakeThumbnail(nullptr, nullptr);
    EXPECT_EQ(ReadTexture(rgb->GetPreviewTexture(), GL_RGB).Pixels, Pattern(12));

    // A lambda without captures can serve as a plain function pointer. TearDown takes it out
    // again.
    QORImageMap_AssignBackgroundGridColors([](unsigned char* first, unsigned char* second) {
        first[0] = first[1] = first[2] = 200;
        second[0] = second[1] = second[2] = 100;
    });
    TBytes bytes(8 * 1 * 4, 0);
    // Eight red pixels that differ in alpha: opaque at x 0, half transparent at x 4, and fully
    // transparent elsewhere. Each grid cell thus has one pixel with colour and others that show
    // the bare grid.
    for (int x = 0; x < 8; ++x) {
        bytes[size_t(x * 4 + 0)] = 255;
        bytes[size_t(x * 4 + 3)] = x == 0 ? 255 : (x == 4 ? 128 : 0);
    }
    auto rgba = MakeMap(8, 1, 4, bytes);
    rgba->MakeThumbnail(nullptr, nullptr);
    const TTextureImage preview = ReadTexture(rgba->GetPreviewTexture(), GL_RGB);
    // Fatal, because the checks below reach up to byte 18 of the row.
    ASSERT_EQ(preview.Width, 8);
    // x 0..3 is an even cell (second colour, 100); x 4..7 odd (first, 200).
    EXPECT_EQ(TBytes(preview.Pixels.begin(), preview.Pixels.begin() + 3), (TBytes{255, 0, 0}));
    EXPECT_EQ(TBytes(preview.Pixels.begin() + 3, preview.Pixels.begin() + 6), (TBytes{100, 100, 100}));
    // Pixel 4 mixes red over grid colour 200 by 128 / 255 with integer division: red is 200 + 27 =
    // 227, green and blue are 200 - 100 = 100.
    EXPECT_EQ(TBytes(preview.Pixels.begin() + 12, preview.Pixels.begin() + 15),
              (TBytes{200 + (55 * 128) / 255, 200 - (200 * 128) / 255, 200 - (200 * 128) / 255}));
    EXPECT_EQ(TBytes(preview.Pixels.begin() + 15, preview.Pixels.begin() + 18), (TBytes{200, 200, 200}));
}

TEST_F(ImageMapGLTest, PreviewIsRebuiltOnlyAfterAChangeIncludingASameSizeImport)
{
    const std::string first = PathIn("first.png"), second = PathIn("second.png");
    // Both pictures have the same size, so nothing about the map's shape tells the preview that
    // the bytes are new.
    WritePicture(first, 2, 1, {10, 20, 30, 40, 50, 60});
    WritePicture(second, 2, 1, {90, 80, 70, 60, 50, 40});
    TQORImageMap map;
    ASSERT_TRUE(map.ImportFile(first.c_str()));
    map.MakeThumbnail(nullptr, nullptr);
    ASSERT_FALSE(map.AreHelpersInvalid());

    // A change that does not notify is not shown.
    map.InvertColors();
    // Inverting left the helpers valid, so this call keeps the existing texture and the old
    // colours are read back.
    map.MakeThumbnail(nullptr, nullptr);
    EXPECT_EQ(ReadTexture(map.GetPreviewTexture(), GL_RGB).Pixels, (TBytes{10, 20, 30, 40, 50, 60}));

    ASSERT_TRUE(map.ImportFile(second.c_str()));
    EXPECT_TRUE(map.AreHelpersInvalid()) << "same-size import must mark the preview stale";
    map.MakeThumbnail(nullptr, nullptr);
    EXPECT_EQ(ReadTexture(map.GetPreviewTexture(), GL_RGB).Pixels, (TBytes{90, 80, 70, 60, 50, 40}));

    // The wrapper draws the new bytes after a same-size import, too.
    TQORglutTexture* wrapper = map.GetTextureWrapping();
    // Set uploads the pixels. Remove ends the use but keeps the texture, as the check for a
    // non-zero name shows.
    wrapper->Set();
    wrapper->Remove();
    ASSERT_NE(wrapper->GetGLTexture(), 0u);
    ASSERT_TRUE(map.ImportFile(first.c_str()));
    // The import drops the wrapper's texture at once, and the next Set makes a new one from the
    // current bytes.
    EXPECT_EQ(wrapper->GetGLTexture(), 0u) << "the upload of the old bytes is let go";
    wrapper->Set();
    wrapper->Remove();
    EXPECT_EQ(ReadTexture(wrapper->GetGLTexture(), GL_RGB).Pixels, (TBytes{10, 20, 30, 40, 50, 60}));
}

} // namespace
