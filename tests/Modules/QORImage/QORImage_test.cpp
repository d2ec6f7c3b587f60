// Image files through wxImage and the two resamplers.
#include "QORImage.h"

#include "KsnTempFolder.h"
#include "OS.h"
#include "QORMemory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/zstream.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Answers every box with OK and keeps what it was shown.
struct TRecordingDialogs : TOSDialogProvider {
    struct Box {
        TOSBoxKind kind;
        std::string title, text;
    };
    std::vector<Box> boxes;
    TOSBoxAnswer ShowBox(TOSBoxKind kind, const char* title, const char* text, bool) override
    {
        boxes.push_back({kind, title, text});
        return TOSBoxAnswer::Ok;
    }
    bool PickColour(unsigned char*) override { return false; }
    bool SelectFile(const TOSFileDialogRequest&, std::string&) override { return false; }
    bool SetClipboardText(const std::string&) override { return false; }
    bool GetClipboardText(std::string&) override { return false; }
};

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OS.SetDialogProvider(&dialogs);
        ASSERT_TRUE(temp.IsOpen());
        folder = temp.Folder;
    }
    void TearDown() override { OS.SetDialogProvider(nullptr); }
    std::string PathOf(const std::string& name) const { return (folder / name).string(); }
    // Writes bytes to a file of that name; both loaders refuse it and leave their outputs.
    void ExpectRefused(const std::string& name, const std::string& bytes) const
    {
        const std::string path = PathOf(name);
        {
            std::ofstream out(path, std::ios::binary);
            out.write(bytes.data(), std::streamsize(bytes.size()));
        }
        unsigned char* pixels = nullptr;
        int width = 5, height = 6;
        EXPECT_FALSE(GetMapFromFile(path.c_str(), &pixels, &width, &height, false, nullptr, false, true, false));
        EXPECT_FALSE(GetMapFromFileAtItsSize(path.c_str(), &pixels, &width, &height, true));
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(width, 5);
    }

    TRecordingDialogs dialogs;
    TTempFolder temp{"qorimage_"};   // a folder of its own, whatever else runs on the machine
    fs::path folder;
};

// Distinct bytes per pixel, row and channel, so that flips and swaps show.
std::vector<unsigned char> Pattern(int width, int height, int depth, int seed = 0)
{
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * size_t(depth));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (unsigned char)((i * 37 + size_t(seed) * 11 + i / 7) & 0xFF);
    return pixels;
}

// Loads with the usual arguments; the buffer is copied out and freed.
struct TLoaded {
    bool ok = false;
    int width = -7, height = -9;
    float aspect = -1.0f;
    std::vector<unsigned char> pixels;
};
TLoaded Load(const std::string& path, bool rgbOnly, bool powerOfTwo)
{
    TLoaded r;
    unsigned char* pixels = nullptr;
    r.ok = GetMapFromFile(path.c_str(), &pixels, &r.width, &r.height, false, &r.aspect, true, rgbOnly, powerOfTwo);
    if (r.ok) {
        r.pixels.assign(pixels, pixels + size_t(r.width) * size_t(r.height) * (rgbOnly ? 3 : 4));
        QORfree(pixels, 0);
    }
    return r;
}

} // namespace

TEST_F(ImageTest, SaveThenLoadKeepsRowsAndBytes)
{
    struct Case {
        const char* file;
        bool withAlpha;
        bool exact; // lossless format
    };
    const Case cases[] = {
        {"a.png", true, true}, {"b.png", false, true}, {"c.bmp", false, true},
        {"d.tif", true, true}, {"e.tga", false, true}, {"f.jpg", false, false},
        // Names a user types with accents and spaces are written as given.
        {"gr\xc3\xb6\xc3\x9f" "e \xc3\xbc.png", true, true}, {"fa\xc3\xa7" "ade.jpg", false, false},
    };
    const int width = 7, height = 5; // odd row length: no padding may sneak in
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const int depth = c.withAlpha ? 4 : 3;
        std::vector<unsigned char> source = Pattern(width, height, depth);
        if (!c.exact) // JPEG: flat rows, so only the row order is under test
            for (int row = 0; row < height; ++row)
                for (int i = 0; i < width * depth; ++i) source[size_t(row * width * depth + i)] = (unsigned char)(40 * row);
        const std::string path = PathOf(c.file);
        ASSERT_TRUE(SaveMapToFile(path.c_str(), source.data(), width, height, c.withAlpha));
        ASSERT_TRUE(std::filesystem::is_regular_file(path));

        TLoaded loaded = Load(path, !c.withAlpha, false);
        ASSERT_TRUE(loaded.ok);
        EXPECT_EQ(loaded.width, width);
        EXPECT_EQ(loaded.height, height);
        ASSERT_EQ(loaded.pixels.size(), source.size());
        if (c.exact) {
            EXPECT_EQ(loaded.pixels, source);
        } else {
            for (size_t i = 0; i < source.size(); ++i) ASSERT_NEAR(loaded.pixels[i], source[i], 6) << i;
        }

        // Row 0 of the buffer is the bottom row of the picture in the file.
        wxImage file;
        ASSERT_TRUE(file.LoadFile(wxString::FromUTF8(path.c_str())));
        const unsigned char* bottomRow = file.GetData() + size_t(height - 1) * size_t(width) * 3;
        for (int x = 0; x < width; ++x)
            for (int ch = 0; ch < 3; ++ch) ASSERT_NEAR(bottomRow[x * 3 + ch], source[size_t(x * depth + ch)], c.exact ? 0 : 6);
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ImageTest, LoadedSizesRoundAndClamp)
{
    struct Case {
        int width, height;
        bool powerOfTwo;
        int expectedWidth, expectedHeight;
        float aspect;
    };
    const Case cases[] = {
        {300, 200, true, 512, 256, 2.0f},
        {300, 200, false, 300, 200, 1.5f},
        {1, 1, false, 2, 2, 1.0f},       // below the 2-pixel minimum
        {30000, 2, false, 20000, 2, 10000.0f}, // above the 20,000-pixel maximum
        {33, 64, true, 64, 64, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<unsigned char> source(size_t(c.width) * size_t(c.height) * 4, 200);
        const std::string path = PathOf("size.png");
        ASSERT_TRUE(SaveMapToFile(path.c_str(), source.data(), c.width, c.height, true));
        TLoaded loaded = Load(path, false, c.powerOfTwo);
        ASSERT_TRUE(loaded.ok);
        EXPECT_EQ(loaded.width, c.expectedWidth);
        EXPECT_EQ(loaded.height, c.expectedHeight);
        EXPECT_FLOAT_EQ(loaded.aspect, c.aspect);
        // A flat image stays flat through the resampling.
        for (unsigned char byte : loaded.pixels) ASSERT_EQ(byte, 200);
    }
}

TEST_F(ImageTest, ChannelsFollowRgbOnlyAndAlpha)
{
    const int width = 3, height = 2;
    std::vector<unsigned char> rgba = Pattern(width, height, 4, 3);
    const std::string withAlpha = PathOf("alpha.png");
    ASSERT_TRUE(SaveMapToFile(withAlpha.c_str(), rgba.data(), width, height, true));
    TLoaded rgb = Load(withAlpha, true, false);
    ASSERT_TRUE(rgb.ok);
    for (int i = 0; i < width * height; ++i)
        for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(rgb.pixels[size_t(i * 3 + ch)], rgba[size_t(i * 4 + ch)]);

    std::vector<unsigned char> plain = Pattern(width, height, 3, 5);
    const std::string noAlpha = PathOf("plain.bmp");
    ASSERT_TRUE(SaveMapToFile(noAlpha.c_str(), plain.data(), width, height, false));
    TLoaded widened = Load(noAlpha, false, false);
    ASSERT_TRUE(widened.ok);
    for (int i = 0; i < width * height; ++i) {
        for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(widened.pixels[size_t(i * 4 + ch)], plain[size_t(i * 3 + ch)]);
        ASSERT_EQ(widened.pixels[size_t(i * 4 + 3)], 255);
    }
}

TEST_F(ImageTest, MaskColourBecomesZeroAlpha)
{
    // A paletted picture with a transparent colour, top row first:
    //   row 0 (top):    red  none red
    //   row 1 (bottom): none blue none
    const char* xpm = "/* XPM */\n"
                      "static const char *m[] = {\n"
                      "\"3 2 3 1\",\n"
                      "\"r c #FF0000\",\n"
                      "\"b c #0000FF\",\n"
                      "\". c None\",\n"
                      "\"r.r\",\n"
                      "\".b.\"};\n";
    const std::string path = PathOf("mask.xpm");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(xpm, f);
    std::fclose(f);

    TLoaded loaded = Load(path, false, false);
    ASSERT_TRUE(loaded.ok);
    ASSERT_EQ(loaded.width, 3);
    ASSERT_EQ(loaded.height, 2);
    const unsigned char alpha[] = {0, 255, 0, 255, 0, 255}; // buffer row 0 = picture's bottom row
    for (int i = 0; i < 6; ++i) EXPECT_EQ(loaded.pixels[size_t(i * 4 + 3)], alpha[i]) << i;
    EXPECT_EQ(loaded.pixels[4 * 1 + 2], 255); // the blue pixel
    EXPECT_EQ(loaded.pixels[4 * 3 + 0], 255); // the red pixel above the left corner
}

TEST_F(ImageTest, FailedLoadLeavesOutputsAndShowsNothing)
{
    const std::string garbage = PathOf("garbage.png");
    FILE* f = std::fopen(garbage.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("this is not an image", f);
    std::fclose(f);

    for (const std::string& path : {PathOf("missing.png"), garbage}) {
        SCOPED_TRACE(path);
        unsigned char marker = 0;
        unsigned char* pixels = &marker;
        int width = 30, height = 20;
        float aspect = 0.0f;
        EXPECT_FALSE(GetMapFromFile(path.c_str(), &pixels, &width, &height, false, &aspect, false, false, true));
        EXPECT_EQ(pixels, &marker);
        EXPECT_EQ(width, 30);
        EXPECT_EQ(height, 20);
        EXPECT_FLOAT_EQ(aspect, 1.5f); // from the sizes as they stand after the call
    }
    unsigned char pixel[12] = {};
    EXPECT_FALSE(SaveMapToFile(PathOf("unknown.xyz123").c_str(), pixel, 2, 2, false));
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ImageTest, TruncatedFilesAreRefusedNotHandedBackPartFilled)
{
    // Some decoders fill what the file lacks with black or grey and call the
    // load a success; a truncated file of every format must be refused.
    const wxBitmapType formats[] = {wxBITMAP_TYPE_TGA, wxBITMAP_TYPE_PCX, wxBITMAP_TYPE_JPEG, wxBITMAP_TYPE_PNG,
                                    wxBITMAP_TYPE_BMP, wxBITMAP_TYPE_TIF, wxBITMAP_TYPE_PNM};
    const char* extensions[] = {"tga", "pcx", "jpg", "png", "bmp", "tif", "ppm"};
    QORImage_RegisterHandlers();   // the fixtures are written before any load registers them
    wxImage picture(40, 30);
    const std::vector<unsigned char> rgb = Pattern(40, 30, 3);
    std::memcpy(picture.GetData(), rgb.data(), rgb.size());
    for (size_t f = 0; f < std::size(formats); ++f) {
        const std::string whole = PathOf(std::string("whole.") + extensions[f]);
        ASSERT_TRUE(picture.SaveFile(whole, formats[f]));
        ASSERT_TRUE(Load(whole, false, false).ok) << whole;
        const auto size = fs::file_size(whole);
        for (const uintmax_t kept : {size / 2, size - 1}) {
            const std::string cut = PathOf("cut_" + std::to_string(kept) + "." + extensions[f]);
            fs::copy_file(whole, cut);
            fs::resize_file(cut, kept);
            SCOPED_TRACE(cut);
            unsigned char marker = 0;
            unsigned char* pixels = &marker;
            int width = 3, height = 4;
            EXPECT_FALSE(GetMapFromFile(cut.c_str(), &pixels, &width, &height, false, nullptr, false, false, false));
            EXPECT_FALSE(GetMapFromFileAtItsSize(cut.c_str(), &pixels, &width, &height, true));
            EXPECT_EQ(pixels, &marker);
            EXPECT_EQ(width, 3);
            EXPECT_EQ(height, 4);
        }
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ImageTest, WholeJpegsWithEmbeddedOrAppendedDataStillLoad)
{
    // A camera's file may carry a thumbnail in a segment before the picture,
    // or a second picture or a video after its end; their bytes can look like
    // scan and end markers, and only the picture's own scans and end count.
    QORImage_RegisterHandlers();   // the fixture is written before any load registers them
    wxImage picture(40, 30);
    const std::vector<unsigned char> rgb = Pattern(40, 30, 3, 5);
    std::memcpy(picture.GetData(), rgb.data(), rgb.size());
    const std::string plain = PathOf("plain.jpg");
    ASSERT_TRUE(picture.SaveFile(plain, wxBITMAP_TYPE_JPEG));
    std::vector<unsigned char> jpeg(fs::file_size(plain));
    {
        FILE* file = std::fopen(plain.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fread(jpeg.data(), 1, jpeg.size(), file), jpeg.size());
        std::fclose(file);
    }
    const TLoaded reference = Load(plain, true, false);
    ASSERT_TRUE(reference.ok);
    // An application segment holding a scan and an end marker of its own.
    const std::vector<unsigned char> segment = {0xFF, 0xE1, 0x00, 0x0A, 0xFF, 0xD8, 0xFF, 0xDA, 0xFF, 0xD9, 0x12, 0x34};
    std::vector<unsigned char> thumbnail = jpeg;
    thumbnail.insert(thumbnail.begin() + 2, segment.begin(), segment.end());
    // Bytes after the end with a scan marker and no end marker behind it.
    std::vector<unsigned char> appended = jpeg;
    for (unsigned char b : {0x00, 0xFF, 0xDA, 0x00, 0x04, 0x55, 0xFF, 0x00, 0x17}) appended.push_back(b);
    const struct {
        const char* name;
        const std::vector<unsigned char>& bytes;
    } cases[] = {{"thumbnail.jpg", thumbnail}, {"appended.jpg", appended}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = PathOf(c.name);
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(c.bytes.data(), 1, c.bytes.size(), file), c.bytes.size());
        std::fclose(file);
        const TLoaded loaded = Load(path, true, false);
        ASSERT_TRUE(loaded.ok);
        EXPECT_EQ(loaded.pixels, reference.pixels);
        // Cut inside the picture's scan, the same file is refused.
        fs::resize_file(path, c.bytes.size() - (appended.size() - jpeg.size()) - 40);
        EXPECT_FALSE(Load(path, true, false).ok);
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ImageTest, AbsurdHeadersAreUnreadableFilesNotToolkitBoxes)
{
    // Files whose headers promise what cannot be: wxImage trips its own
    // assertion on some of them; the load must simply fail.
    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {
        {"huge.ppm", "P6\n99999 99999\n255\n"},
        {"empty.ppm", "P6\n0 0\n255\n"},
        {"zero.bmp", std::string("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18) + std::string(8, '\0') +
                         std::string("\x01\0\x18\0", 4) + std::string(24, '\0')},
    };
    static std::vector<std::string> logged;
    logged.clear();
    OS.AssignOnDebugMessage([](char* text) { logged.push_back(text); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(c.name, c.bytes);
    }
    OS.AssignOnDebugMessage(nullptr);
    EXPECT_TRUE(dialogs.boxes.empty());
    ASSERT_FALSE(logged.empty()) << "the toolkit's assertion reaches the debug log";
    EXPECT_NE(logged[0].find("IsOk()"), std::string::npos) << logged[0];
}

namespace {

std::string Le16(unsigned v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string Le32(unsigned v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
std::string Be16(unsigned v) { return {char(v >> 8 & 0xFF), char(v & 0xFF)}; }
std::string Be32(unsigned v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values) bytes.push_back(char(v));
    return bytes;
}

// A BMP file with a palette of black and red.
std::string Bmp(int width, int height, int bpp, int compression, const std::string& data)
{
    const std::string palette = Bytes({0, 0, 0, 0, 0, 0, 255, 0});
    const unsigned offset = 54 + unsigned(palette.size());
    return "BM" + Le32(offset + unsigned(data.size())) + Le32(0) + Le32(offset) + Le32(40) + Le32(unsigned(width)) +
           Le32(unsigned(height)) + Le16(1) + Le16(unsigned(bpp)) + Le32(unsigned(compression)) + Le32(0) + Le32(0) +
           Le32(0) + Le32(2) + Le32(0) + palette + data;
}

// An ILBM file: its header, then the given chunks and a body.
std::string Ilbm(int width, int height, int planes, const std::string& chunks, const std::string& body,
                 unsigned bodyLength, unsigned transparent = 0)
{
    const std::string header = "BMHD" + Be32(20) + Be16(unsigned(width)) + Be16(unsigned(height)) + Be32(0) +
                               Bytes({planes, 0, 0, 0}) + Be16(transparent) + Bytes({1, 1}) + Be16(unsigned(width)) +
                               Be16(unsigned(height));
    const std::string form = "ILBM" + header + chunks + "BODY" + Be32(bodyLength) + body;
    return "FORM" + Be32(unsigned(form.size())) + form;
}

} // namespace

TEST_F(ImageTest, FilesTheToolkitWouldMisreadAreRefused)
{
    // Small hand-made files on which the toolkit's readers crash (a division
    // by zero, writes and reads outside their buffers, a failed allocation of
    // a negative size) or hand back a part-filled picture as a success.
    const std::string gifHead("GIF89a\x02\0\x01\0\x80\0\0\xFF\0\0\0\0\xFF"   // 2 x 1, red and blue
                              ",\0\0\0\0\x02\0\x01\0\0", 29);
    const std::string gifData("\x02\x02\x44\x0A\0", 5);   // code size 2; clear, 0, 1, end as 3-bit codes
    const std::string pcxHead = Bytes({10, 5, 1, 8}) + Le16(0) + Le16(0) + Le16(39) + Le16(3) + std::string(53, '\0') +
                                Bytes({3}) + Le16(2) + std::string(60, '\0');   // 40 pixels a row, rows of 2 bytes
    const std::string map = Bytes({30, 20, 10, 60, 50, 40});
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"max0.ppm", std::string("P6\n2 1\n0\n") + std::string(6, '\x01')},
        {"max0text.ppm", "P3\n1 1\n0\n1 2 3\n"},
        {"max0grey.pgm", "# comment\nP2\n2 1\n# comment\n0\n1 2\n"},
        {"shortraster.ppm", std::string("P6\n2 1\n255\n") + std::string(5, '\x01')},
        {"nocodesize.gif", gifHead},
        {"noblock.gif", gifHead + gifData.substr(0, 1)},
        {"cutblock.gif", gifHead + gifData.substr(0, 3)},
        {"codesize12.gif", gifHead + "\x0C" + gifData.substr(1) + ";"},
        {"noterminator.gif", gifHead + gifData.substr(0, 4) + ";"},
        {"toolittledata.gif", "GIF89a" + Le16(3000) + Le16(3000) + gifHead.substr(10, 10) + Le32(0) + Le16(3000) +
                                  Le16(3000) + gifHead.substr(28) + gifData + ";"},
        {"runpastrow.bmp", Bmp(4, 2, 8, 1, Bytes({0, 6, 1, 1, 1, 1, 1, 1, 0, 1}))},
        {"skiptorow.bmp", Bmp(4, 2, 4, 2, Bytes({0, 2, 0, 5, 4, 0x11, 0, 1}))},
        {"runpastpalette.bmp", Bmp(4, 2, 8, 1, Bytes({4, 7, 0, 1}))},   // a palette of 2 colours
        {"mapfrom1.tga", Bytes({0, 1, 1}) + Le16(1) + Le16(2) + Bytes({24}) + Le32(0) + Le16(4) + Le16(1) +
                             Bytes({8, 0x20}) + map + Bytes({0, 1, 2, 3})},
        {"indexednomap.tga", Bytes({0, 0, 1}) + Le16(0) + Le16(2) + Bytes({24}) + Le32(0) + Le16(2) + Le16(1) +
                                 Bytes({8, 0x20, 0, 1})},
        {"index16.tga", Bytes({0, 1, 1}) + Le16(0) + Le16(2) + Bytes({24}) + Le32(0) + Le16(2) + Le16(1) +
                            Bytes({16, 0x20}) + map + Bytes({0, 0, 1, 0})},
        {"shortrows.pcx", pcxHead + std::string(200, '\0')},
        {"widerowscut.pcx", pcxHead.substr(0, 8) + Le16(65292) + pcxHead.substr(10, 56) + Le16(14)},
        {"noplanes.iff", Ilbm(4, 2, 0, "", std::string(8, '\x55'), 8)},
        {"truecolournomap.iff", Ilbm(4, 2, 24, "", std::string(96, '\x55'), 96)},
        {"huge.iff", Ilbm(65535, 65535, 1, "CMAP" + Be32(6) + map, std::string(8, '\0'), 8)},
        {"transparent.iff", Ilbm(4, 2, 2, "CMAP" + Be32(6) + map, std::string(8, '\x55'), 8, 40000)},
        {"cutbody.iff", Ilbm(4, 2, 1, "CMAP" + Be32(6) + map, std::string(4, '\x55'), 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(c.name, c.bytes);
    }

    // Whole files of the same kinds still load (rows bottom first).
    const std::vector<unsigned char> redBlue = {255, 0, 0, 0, 0, 255};
    const std::vector<unsigned char> red = {255, 0, 0}, black = {0, 0, 0}, orange = {255, 136, 17};
    auto repeat = [](std::initializer_list<std::vector<unsigned char>> parts) {
        std::vector<unsigned char> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const struct {
        const char* name;
        std::string bytes;
        int width, height;
        std::vector<unsigned char> rgb;
    } good[] = {
        {"whole.gif", gifHead + gifData + ";", 2, 1, redBlue},
        {"notrailer.gif", gifHead + gifData, 2, 1, redBlue},
        {"runs.bmp", Bmp(4, 2, 8, 1, Bytes({4, 1, 0, 0, 0, 4, 0, 1, 0, 1, 0, 1})), 4, 2,
         repeat({red, red, red, red, black, red, black, red})},
        {"indices.bmp", Bmp(4, 1, 8, 0, Bytes({0, 1, 0, 1})), 4, 1, repeat({black, red, black, red})},
        {"mapfrom0.tga", Bytes({0, 1, 1}) + Le16(0) + Le16(2) + Bytes({24}) + Le32(0) + Le16(2) + Le16(1) +
                             Bytes({8, 0x20}) + map + Bytes({1, 0}),
         2, 1, {40, 50, 60, 10, 20, 30}},
        // Its first byte, the length of its ID field, is the PCX signature: the
        // PCX reader tries it first and refuses it.
        {"id10.tga", Bytes({10, 0, 2}) + Le16(0) + Le16(0) + Bytes({0}) + Le32(0) + Le16(2) + Le16(1) +
                         Bytes({24, 0x20}) + std::string(10, 'i') + Bytes({0, 0, 255, 255, 0, 0}),
         2, 1, redBlue},
        {"planes.iff", Ilbm(4, 2, 2, "CMAP" + Be32(12) + Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x80, 0x10}),
                            std::string(8, '\x55'), 8),
         4, 2, repeat({black, orange, black, orange, black, orange, black, orange})},
    };
    for (const auto& g : good) {
        SCOPED_TRACE(g.name);
        const std::string path = PathOf(g.name);
        {
            std::ofstream out(path, std::ios::binary);
            out.write(g.bytes.data(), std::streamsize(g.bytes.size()));
        }
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        ASSERT_TRUE(GetMapFromFileAtItsSize(path.c_str(), &pixels, &width, &height, true));
        EXPECT_EQ(width, g.width);
        EXPECT_EQ(height, g.height);
        EXPECT_EQ(std::vector<unsigned char>(pixels, pixels + size_t(width) * size_t(height) * 3), g.rgb);
        QORfree(pixels, 0);
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ImageTest, OnlyPlainFilesAreRead)
{
    // A pipe would block the load until something writes to it, a device
    // would never end; neither is an image file.
    const std::string pipe = PathOf("pipe.png");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {pipe, folder.string(), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        std::vector<unsigned char> bytes{1, 2, 3};
        EXPECT_FALSE(QORImage_ReadFileBytes(path.c_str(), bytes));
        EXPECT_TRUE(bytes.empty());
        unsigned char* pixels = nullptr;
        int width = 5, height = 6;
        EXPECT_FALSE(GetMapFromFile(path.c_str(), &pixels, &width, &height, false, nullptr, false, true, false));
        EXPECT_EQ(pixels, nullptr);
    }
}

TEST_F(ImageTest, UnsupportedDepthIsReportedAndWritesNothing)
{
    using TResize = bool (*)(unsigned char*, int, int, const unsigned char*, int, int, int);
    for (TResize resize : {TResize(ResizeImage), TResize(PixelResizeImage)}) {
        dialogs.boxes.clear();
        std::vector<unsigned char> src(8, 9), dst(8, 77);
        EXPECT_FALSE(resize(dst.data(), 2, 2, src.data(), 2, 2, 2));
        EXPECT_EQ(dst, std::vector<unsigned char>(8, 77));
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].kind, TOSBoxKind::Error);
        EXPECT_EQ(dialogs.boxes[0].text, "The color depth 2 is not supported by ResizeImage()");
    }
}

TEST(ImageResize, SameSizeReproducesSource)
{
    // 22 and 23 are sizes where j / size * size falls just below j in floats.
    const int sizes[][2] = {{22, 23}, {37, 5}, {1, 1}, {64, 64}};
    for (int depth : {1, 3, 4}) {
        for (const auto& size : sizes) {
            SCOPED_TRACE("depth " + std::to_string(depth) + ", " + std::to_string(size[0]) + "x" +
                         std::to_string(size[1]));
            std::vector<unsigned char> src = Pattern(size[0], size[1], depth, depth);
            std::vector<unsigned char> bilinear(src.size()), nearest(src.size());
            ASSERT_TRUE(ResizeImage(bilinear.data(), size[0], size[1], src.data(), size[0], size[1], depth));
            ASSERT_TRUE(PixelResizeImage(nearest.data(), size[0], size[1], src.data(), size[0], size[1], depth));
            EXPECT_EQ(bilinear, src);
            EXPECT_EQ(nearest, src);
        }
    }
}

TEST(ImageResize, SamplesFollowTheBilinearRule)
{
    // Grey 2 x 2: bottom row 0, 100; top row 200, 40.
    const unsigned char grey[] = {0, 100, 200, 40};
    struct Case {
        float u, v;
        int expected;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0},    {0.25f, 0.0f, 50},  {0.0f, 0.25f, 100}, {0.25f, 0.25f, 85}, // (50*.5 + 120*.5)
        {1.0f, 1.0f, 40},   {-3.0f, 0.0f, 0},   {5.0f, 0.0f, 100},  {0.125f, 0.0f, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.u) + "," + std::to_string(c.v));
        unsigned char g = 0;
        GetColorFromMap_uchar_Greyscale(&g, grey, 2, 2, c.u, c.v);
        EXPECT_EQ(g, c.expected);
        // The RGB sampler applies the same rule to each channel.
        unsigned char rgb[12], out[3];
        for (int i = 0; i < 4; ++i) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = grey[i];
        rgb[1] = 255; // green of the first pixel differs
        GetColorFromMap_uchar_RGB(out, rgb, 2, 2, c.u, c.v);
        EXPECT_EQ(out[0], c.expected);
        EXPECT_EQ(out[2], c.expected);
    }

    // Up-sampling one row of 0, 100 to four: positions 0, 0.5, 1, 1.5 (clamped).
    const unsigned char row[] = {0, 100};
    unsigned char up[4];
    ASSERT_TRUE(ResizeImage(up, 4, 1, row, 2, 1, 1));
    EXPECT_EQ(std::vector<unsigned char>(up, up + 4), (std::vector<unsigned char>{0, 50, 100, 100}));
}

TEST(ImageResize, NearestTakesEveryOtherColumnWhenHalving)
{
    // RGBA, 4 x 2, each pixel's bytes = its column and row.
    std::vector<unsigned char> src;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col) src.insert(src.end(), {(unsigned char)col, (unsigned char)row, 7, 8});
    std::vector<unsigned char> dst(2 * 2 * 4);
    ASSERT_TRUE(PixelResizeImage(dst.data(), 2, 2, src.data(), 4, 2, 4));
    EXPECT_EQ(dst, (std::vector<unsigned char>{0, 0, 7, 8, 2, 0, 7, 8, 0, 1, 7, 8, 2, 1, 7, 8}));

    // Growing repeats rows and columns; the last row is never passed.
    std::vector<unsigned char> grown(6 * 3);
    const unsigned char two[] = {1, 2, 3, 4, 5, 6}; // 2 x 1, RGB
    ASSERT_TRUE(PixelResizeImage(grown.data(), 3, 2, two, 2, 1, 3));
    EXPECT_EQ(grown, (std::vector<unsigned char>{1, 2, 3, 1, 2, 3, 4, 5, 6, 1, 2, 3, 1, 2, 3, 4, 5, 6}));
}

TEST(ImageResize, EmptySourceIsRefused)
{
    unsigned char dst[4] = {5, 5, 5, 5};
    EXPECT_FALSE(ResizeImage(dst, 2, 2, nullptr, 2, 2, 1));
    unsigned char src[1] = {0};
    EXPECT_FALSE(PixelResizeImage(dst, 2, 2, src, 0, 1, 1));
    EXPECT_EQ(dst[0], 5);
}

TEST_F(ImageTest, DamagedFilesOfEveryFormatNeitherCrashNorComeBackPartFilled)
{
    // A file cut anywhere (the header included) and a header byte set to 0 or
    // 255 (an absurd size, depth or length): the load fails, or gives a
    // picture whose buffer holds every pixel its size promises.
    const wxBitmapType formats[] = {wxBITMAP_TYPE_TGA, wxBITMAP_TYPE_PCX, wxBITMAP_TYPE_JPEG, wxBITMAP_TYPE_PNG,
                                    wxBITMAP_TYPE_BMP, wxBITMAP_TYPE_TIF, wxBITMAP_TYPE_PNM, wxBITMAP_TYPE_ICO};
    const char* extensions[] = {"tga", "pcx", "jpg", "png", "bmp", "tif", "ppm", "ico"};
    QORImage_RegisterHandlers();
    wxImage picture(24, 16);
    const std::vector<unsigned char> rgb = Pattern(24, 16, 3);
    std::memcpy(picture.GetData(), rgb.data(), rgb.size());
    const auto write = [](const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    };
    const auto expectWholeOrNothing = [](const std::string& path) {
        TLoaded loaded = Load(path, false, false);
        if (!loaded.ok) return;
        EXPECT_GE(loaded.width, 2);
        EXPECT_GE(loaded.height, 2);
        EXPECT_EQ(loaded.pixels.size(), size_t(loaded.width) * size_t(loaded.height) * 4);
    };
    for (size_t f = 0; f < std::size(formats); ++f) {
        const std::string whole = PathOf(std::string("whole.") + extensions[f]);
        ASSERT_TRUE(picture.SaveFile(whole, formats[f]));
        std::string bytes(fs::file_size(whole), '\0');
        std::ifstream(whole, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
        const std::string damaged = PathOf(std::string("damaged.") + extensions[f]);
        for (size_t kept = 0; kept < bytes.size(); kept += kept < 96 ? 1 : 5) {
            SCOPED_TRACE(std::string(extensions[f]) + " cut to " + std::to_string(kept) + " of " + std::to_string(bytes.size()));
            write(damaged, bytes.substr(0, kept));
            EXPECT_FALSE(Load(damaged, false, false).ok);
        }
        for (size_t at = 0; at < std::min<size_t>(bytes.size(), 96); ++at)
            for (const char value : {'\0', '\xFF', '\x7F'}) {
                SCOPED_TRACE(std::string(extensions[f]) + " with byte " + std::to_string(at) + " set to " +
                             std::to_string(int((unsigned char)value)));
                std::string changed = bytes;
                changed[at] = value;
                write(damaged, changed);
                expectWholeOrNothing(damaged);
            }
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

namespace {

// Loads path in a child process. 0: refused with the peak memory grown by no
// more than 64 MB; 1: loaded; 2: refused, but only after more than 64 MB.
int LoadInAChild(const std::string& path)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        const bool loaded = Load(path, false, false).ok;
        ::getrusage(RUSAGE_SELF, &after);
        ::_exit(loaded ? 1 : (after.ru_maxrss - before.ru_maxrss) / 1024 > 64 ? 2 : 0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST_F(ImageTest, AHeaderPromisingAHugePictureInASmallFileIsRefusedBeforeDecoding)
{
    // A download cut short after the header of a 12000 x 12000 picture: the
    // load is refused without first filling the picture's 432 MB (the JPEG,
    // TGA, PCX and BMP readers make the whole picture, then go on to its end
    // after the file has run out). Each load runs in a child process whose
    // peak memory is read back.
    QORImage_RegisterHandlers();
    wxImage picture(64, 48);
    const std::vector<unsigned char> rgb = Pattern(64, 48, 3);
    std::memcpy(picture.GetData(), rgb.data(), rgb.size());
    constexpr unsigned kSide = 12000;
    struct TCase {
        const char* Extension;
        wxBitmapType Type;
    };
    for (const TCase& c : {TCase{"jpg", wxBITMAP_TYPE_JPEG}, TCase{"tga", wxBITMAP_TYPE_TGA},
                           TCase{"pcx", wxBITMAP_TYPE_PCX}, TCase{"bmp", wxBITMAP_TYPE_BMP}}) {
        SCOPED_TRACE(c.Extension);
        const std::string whole = PathOf(std::string("whole.") + c.Extension);
        ASSERT_TRUE(picture.SaveFile(whole, c.Type));
        std::string bytes(fs::file_size(whole), '\0');
        std::ifstream(whole, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
        const auto be16 = [&](size_t at, unsigned v) { bytes[at] = char(v >> 8); bytes[at + 1] = char(v & 255); };
        const auto le16 = [&](size_t at, unsigned v) { bytes[at] = char(v & 255); bytes[at + 1] = char(v >> 8); };
        size_t kept = 0;
        const std::string type = c.Extension;
        if (type == "jpg") {
            // The frame header's height and width; the file ends 200 bytes into the scan.
            for (size_t i = 2; i + 9 < bytes.size();) {
                const unsigned char marker = (unsigned char)bytes[i + 1];
                const size_t length = size_t((unsigned char)bytes[i + 2]) << 8 | (unsigned char)bytes[i + 3];
                if (marker >= 0xC0 && marker <= 0xC2) {
                    be16(i + 5, kSide);
                    be16(i + 7, kSide);
                }
                if (marker == 0xDA) {
                    kept = i + 200;
                    break;
                }
                i += 2 + length;
            }
        } else if (type == "tga") {
            le16(12, kSide);
            le16(14, kSide);
            kept = 18 + 300;
        } else if (type == "pcx") {
            le16(8, kSide - 1 + ((unsigned char)bytes[4] | (unsigned char)bytes[5] << 8));
            le16(10, kSide - 1 + ((unsigned char)bytes[6] | (unsigned char)bytes[7] << 8));
            le16(66, kSide);
            kept = 128 + 300;
        } else {
            le16(18, kSide);
            le16(20, 0);
            le16(22, kSide);
            le16(24, 0);
            kept = 54 + 300;
        }
        ASSERT_GT(kept, 0u);
        ASSERT_LT(kept, bytes.size());
        const std::string path = PathOf(std::string("huge.") + c.Extension);
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(kept));

        EXPECT_EQ(LoadInAChild(path), 0) << "1: the file loaded; 2: the load took more than 64 MB; -1: no child";
    }
}

namespace {

// A TIFF file of one 8-bit grey strip holding data, its picture width x height.
std::string Tiff(unsigned width, unsigned height, unsigned compression, const std::string& data)
{
    const auto entry = [](unsigned tag, unsigned type, unsigned value) {
        return Le16(tag) + Le16(type) + Le32(1) + (type == 3 ? Le16(value) + Le16(0) : Le32(value));
    };
    const std::string padded = data + (data.size() % 2 ? std::string(1, '\0') : "");
    return "II" + Le16(42) + Le32(8 + unsigned(padded.size())) + padded + Le16(9) + entry(256, 4, width) +
           entry(257, 4, height) + entry(258, 3, 8) + entry(259, 3, compression) + entry(262, 3, 1) +
           entry(273, 4, 8) + entry(277, 3, 1) + entry(278, 4, height) + entry(279, 4, unsigned(data.size())) +
           Le32(0);
}

std::string Deflated(const std::string& raw)
{
    wxMemoryOutputStream memory;
    {
        wxZlibOutputStream zlib(memory, -1, wxZLIB_ZLIB);
        zlib.Write(raw.data(), raw.size());
    }
    std::string out(memory.GetSize(), '\0');
    memory.CopyTo(out.data(), out.size());
    return out;
}

std::string Saved(const std::string& path, const wxImage& picture, wxBitmapType type)
{
    if (!picture.SaveFile(path, type)) return {};
    std::string bytes(fs::file_size(path), '\0');
    std::ifstream(path, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

} // namespace

TEST_F(ImageTest, PicturesWhoseDataStopsShortOfTheirSizeAreRefusedBeforeDecoding)
{
    // Whole files whose headers promise far more picture than their data can
    // hold: the JPEG and TIFF readers pad the missing rows and call the
    // picture whole, after making all of it (a 631-byte JPEG claiming
    // 20000 x 20000 took 1.2 GB). Each is refused, at once; the same data
    // with a size it can hold still loads.
    QORImage_RegisterHandlers();

    // A uniform JPEG: S bytes of scan data, 1 bit at least for every 8 x 8
    // block, so a picture 8 wide holds at most 8 S blocks, 64 S rows.
    wxImage grey(64, 48);
    std::memset(grey.GetData(), 128, size_t(64) * 48 * 3);
    std::string jpeg = Saved(PathOf("grey.jpg"), grey, wxBITMAP_TYPE_JPEG);
    ASSERT_FALSE(jpeg.empty());
    size_t frame = 0, scanStart = 0;
    for (size_t i = 2; i + 4 < jpeg.size() && !scanStart;) {
        const unsigned char marker = (unsigned char)jpeg[i + 1];
        const size_t length = size_t((unsigned char)jpeg[i + 2]) << 8 | (unsigned char)jpeg[i + 3];
        if (marker == 0xC0) frame = i;
        if (marker == 0xDA) scanStart = i + 2 + length;
        i += 2 + length;
    }
    ASSERT_GT(frame, 0u);
    ASSERT_GT(scanStart, 0u);
    const size_t scanBytes = jpeg.size() - 2 - scanStart;   // up to the end-of-image marker
    ASSERT_LE(64 * scanBytes + 8, 65535u);
    const auto jpegOfSize = [&](size_t width, size_t height) {
        std::string bytes = jpeg;
        bytes.replace(frame + 5, 4, Be16(unsigned(height)) + Be16(unsigned(width)));
        return bytes;
    };

    const std::string rows(40 * 30, '\x5A');
    struct TCase {
        std::string Name, Bytes;
        int Expected;   // LoadInAChild's answer
    };
    const TCase cases[] = {
        {"at.jpg", jpegOfSize(8, 64 * scanBytes), 1},
        {"past.jpg", jpegOfSize(8, 64 * scanBytes + 8), 0},
        {"huge.jpg", jpegOfSize(4000, 4000), 0},
        // Uncompressed rows: all of them must be there.
        {"at.tif", Tiff(40, 30, 1, rows), 1},
        {"past.tif", Tiff(40, 31, 1, rows), 0},
        // Deflate packs no more than 1032 bytes into one; 10 rows of 4000.
        {"deflate.tif", Tiff(4000, 4000, 8, Deflated(std::string(4000 * 10, '\x20'))), 0},
        {"deflated whole.tif", Tiff(400, 300, 8, Deflated(std::string(400 * 300, '\x20'))), 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = PathOf(c.Name);
        std::ofstream(path, std::ios::binary).write(c.Bytes.data(), std::streamsize(c.Bytes.size()));
        EXPECT_EQ(LoadInAChild(path), c.Expected) << "1: loaded; 2: refused after more than 64 MB";
    }
}

TEST_F(ImageTest, SizesPastWhatTheToolkitCanMakeAreRefusedFromTheHeader)
{
    // The toolkit makes a picture with int arithmetic, 3 bytes a pixel: a
    // header past that (a PNG or TIFF of 60000 x 60000, a 40000 x 40000 one
    // that wraps round to a buffer of 505 MB) is refused before any reader
    // runs, also when the rest of the file looks whole; so is an icon whose
    // bitmap header claims more rows than the file holds.
    QORImage_RegisterHandlers();
    wxImage small(16, 16);
    std::memset(small.GetData(), 90, size_t(16) * 16 * 3);
    const std::string icon = Saved(PathOf("small.ico"), small, wxBITMAP_TYPE_ICO);
    ASSERT_GT(icon.size(), 40u);
    const size_t dib = size_t((unsigned char)icon[18]) | size_t((unsigned char)icon[19]) << 8;
    ASSERT_LT(dib + 12, icon.size());
    const auto iconOfSize = [&](unsigned width, unsigned height) {
        std::string bytes = icon;
        bytes.replace(dib + 4, 8, Le32(width) + Le32(2 * height));
        return bytes;
    };
    ASSERT_EQ(LoadInAChild(PathOf("small.ico")), 1) << "the icon as saved";

    const auto png = [](unsigned width, unsigned height) {
        const std::string header = "IHDR" + Be32(width) + Be32(height) + Bytes({8, 2, 0, 0, 0});
        return Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}) + Be32(13) + header + Be32(0) + Be32(0) +
               "IEND" + Be32(0);
    };
    const auto gif = [](unsigned width, unsigned height) {
        return "GIF89a" + Le16(width) + Le16(height) + Bytes({0x80, 0, 0, 0, 0, 0, 255, 255, 255, ','}) + Le16(0) +
               Le16(0) + Le16(width) + Le16(height) + Bytes({0, 2, 2, 0x44, 0x01, 0, ';'});
    };
    struct TCase {
        std::string Name, Bytes;
    };
    const TCase cases[] = {
        {"60000.png", png(60000, 60000)},
        {"40000.png", png(40000, 40000)},
        {"60000.tif", Tiff(60000, 60000, 8, Deflated(std::string(60000 * 4, '\0')))},
        {"65535.gif", gif(65535, 65535)},
        {"icon 6000.ico", iconOfSize(6000, 6000)},
        {"icon 40000.ico", iconOfSize(40000, 40000)},
        {"icon one row past.ico", iconOfSize(16, 17)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = PathOf(c.Name);
        std::ofstream(path, std::ios::binary).write(c.Bytes.data(), std::streamsize(c.Bytes.size()));
        EXPECT_EQ(LoadInAChild(path), 0) << "1: loaded; 2: refused after more than 64 MB";
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}
