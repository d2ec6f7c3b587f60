// Sizes that a file brings, met as a user meets them in the real program:
// pictures dropped on a viewport whose headers promise far more picture than
// the file holds, or more than the toolkit can make, and a project whose map
// image does the same. Each is refused before it is decoded, with the
// program's usual warning.
#include "KestruneVessuna_Run.h"

#include <wx/image.h>
#include <wx/init.h>

#include <cstring>
#include <fstream>

namespace {

std::string Le16(unsigned v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string Le32(unsigned v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
std::string Be16(unsigned v) { return {char(v >> 8 & 0xFF), char(v & 0xFF)}; }
std::string Be32(unsigned v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

void Write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// A uniform grey JPEG of 64 x 48, as the toolkit writes it; with a size the
// frame header claims instead when width and height are given (the scan
// data stays that of 64 x 48).
std::string GreyJpeg(const fs::path& scratch, unsigned width = 0, unsigned height = 0)
{
    wxInitializer toolkit;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
    wxImage grey(64, 48);
    std::memset(grey.GetData(), 128, size_t(64) * 48 * 3);
    if (!grey.SaveFile(scratch.string(), wxBITMAP_TYPE_JPEG)) return {};
    std::string bytes = ReadAll(scratch);
    if (!width) return bytes;
    for (size_t i = 2; i + 9 < bytes.size();) {
        const unsigned char marker = (unsigned char)bytes[i + 1];
        if (marker == 0xC0) return bytes.replace(i + 5, 4, Be16(height) + Be16(width));
        i += 2 + (size_t((unsigned char)bytes[i + 2]) << 8 | (unsigned char)bytes[i + 3]);
    }
    return {};
}

// An uncompressed 8-bit grey TIFF whose one strip holds data.
std::string GreyTiff(unsigned width, unsigned height, const std::string& data)
{
    const auto entry = [](unsigned tag, unsigned type, unsigned value) {
        return Le16(tag) + Le16(type) + Le32(1) + (type == 3 ? Le16(value) + Le16(0) : Le32(value));
    };
    const std::string padded = data + (data.size() % 2 ? std::string(1, '\0') : "");
    return "II" + Le16(42) + Le32(8 + unsigned(padded.size())) + padded + Le16(9) + entry(256, 4, width) +
           entry(257, 4, height) + entry(258, 3, 8) + entry(259, 3, 1) + entry(262, 3, 1) + entry(273, 4, 8) +
           entry(277, 3, 1) + entry(278, 4, height) + entry(279, 4, unsigned(data.size())) + Le32(0);
}

// The header of a PNG file of width x height, its image data missing.
std::string PngHeader(unsigned width, unsigned height)
{
    return std::string("\x89PNG\r\n\x1A\n", 8) + Be32(13) + "IHDR" + Be32(width) + Be32(height) +
           std::string("\x08\x02\0\0\0", 5) + Be32(0) + Be32(0) + "IEND" + Be32(0);
}

std::string Base64(const std::string& bytes)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= (unsigned char)bytes[i + 1] << 8;
        if (i + 2 < bytes.size()) v |= (unsigned char)bytes[i + 2];
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

class KestruneVessunaBigInputGuards : public KestruneVessunaOutRun {
protected:
    static std::string Drop(int x, int y, const fs::path& file)
    {
        return "dropfile:" + At(x, y) + "," + file.string() + ";wait:500;";
    }
    static int Count(const std::string& output, const std::string& text)
    {
        int n = 0;
        for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
        return n;
    }
};

} // namespace

// Four pictures dropped on the viewport: a JPEG whose frame claims 4000 x
// 4000 over the scan of a 64 x 48 one, a TIFF one row taller than its strip,
// and the header of a PNG of 60000 x 60000 (past what the toolkit can make)
// each give the warning and a plain square, and no map; the whole JPEG, and
// the TIFF whose strip holds every row, come in as maps at their sizes.
TEST_F(KestruneVessunaBigInputGuards, DroppedPicturesClaimingMoreThanTheyHoldMakeNoMaps)
{
    const fs::path whole = root / "out" / "grey.jpg", claims = root / "out" / "claims.jpg";
    const fs::path rows = root / "out" / "rows.tif", tall = root / "out" / "tall.tif";
    const fs::path huge = root / "out" / "huge.png";
    Write(whole, GreyJpeg(root / "out" / "scratch.jpg"));
    Write(claims, GreyJpeg(root / "out" / "scratch.jpg", 4000, 4000));
    const std::string strip(40 * 30, '\x5A');
    Write(rows, GreyTiff(40, 30, strip));
    Write(tall, GreyTiff(40, 31, strip));
    Write(huge, PngHeader(60000, 60000));
    for (const fs::path& p : {whole, claims, rows, tall, huge}) ASSERT_GT(fs::file_size(p), 40u) << p;

    const std::string script = Drop(400, 400, claims) + Drop(300, 300, tall) + Drop(500, 300, huge) +
                               Drop(200, 500, whole) + Drop(600, 500, rows) + "mapnames;report;";
    const TScriptRun run = Steps({script});
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_EQ(run.Reports[0].Objects, " [Ball]{3456} [claims]{1} [tall]{1} [huge]{1} [grey]{1} [rows]{1}");
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_MAPNAMES"),
              std::vector<std::string>{" [Ball_Color.png] [grey.jpg] [rows.tif]"})
        << "only the whole pictures made maps";
    EXPECT_EQ(Count(run.Run.output, "Error loading the image"), 3) << "one warning for each refused picture";
}

// A project whose map image was replaced by a JPEG claiming 4000 x 4000
// over the scan of a 64 x 48 one: opened, the image is not taken, the
// warning names the map, and the map is the white square of the default
// size that a map without its image gets; the ball is there as before.
TEST_F(KestruneVessunaBigInputGuards, AProjectMapImageClaimingMoreThanItHoldsIsNotTaken)
{
    const fs::path project = root / "out" / "maps.Kestrune";
    const TScriptRun saved = Steps({"mapsum;f:" + project.string() + ";c:378;wait:500;"});
    ASSERT_EQ(saved.Run.status, 0) << saved.Run.output;
    const std::vector<std::string> before = LinesAfter(saved.Run.output, "KSN_TEST_MAP ");
    ASSERT_EQ(before.size(), 1u) << saved.Run.output;
    ASSERT_EQ(before[0].substr(0, 8), "512 512 ") << saved.Run.output;

    // The map's "data" block: "{", "Size <n>", base64 lines, "}".
    std::string text = ReadAll(project);
    const size_t map = text.find("\tmap\t0\n");
    ASSERT_NE(map, std::string::npos);
    const size_t size = text.find("Size\t", text.find("\tdata\t", map));
    ASSERT_NE(size, std::string::npos);
    const size_t lines = text.find('\n', size) + 1, close = text.find('}', lines);
    ASSERT_NE(close, std::string::npos);
    const std::string encoded = Base64(GreyJpeg(root / "out" / "scratch.jpg", 4000, 4000));
    ASSERT_FALSE(encoded.empty());
    std::string block;
    for (size_t i = 0; i < encoded.size(); i += 80) block += encoded.substr(i, 80) + "\n";
    const size_t indent = text.rfind('\n', close) + 1;
    text.replace(size, indent - size, "Size\t" + std::to_string(encoded.size()) + "\n" + block);
    Write(project, text);

    const TScriptRun opened = ReadScriptRun(Script("wait:300;mapsum;report;quit", "'" + project.string() + "'"));
    SCOPED_TRACE(opened.Run.output);
    ASSERT_EQ(opened.Run.status, 0);
    ASSERT_EQ(opened.Reports.size(), 1u);
    EXPECT_EQ(opened.Reports[0].Objects, " [Ball]{3456}");
    // The map's image is not read, so the painting preparation gives the
    // map a white square of the default size, as for a map file not found.
    const std::vector<std::string> after = LinesAfter(opened.Run.output, "KSN_TEST_MAP ");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].substr(0, 10), "2048 2048 ") << "not the 4000 x 4000 the image claims";
    // The message is wrapped where the window's line ends.
    EXPECT_TRUE(opened.Says("The image of the map 'Ball_Color.png' in the file cannot be"));
}

// The Paint Setup Wizard's map size typed at and past the top of its range,
// with nothing executed: 20000 stays, 20001 and a count past any int become
// 20000, so no size the maps could be made at lies past what a map may be.
TEST_F(KestruneVessunaBigInputGuards, ThePaintSetupWizardsMapSizeStopsAtTheLargestMap)
{
    const std::string wizard = "usetool:Paint Setup Wizard;wait:300;";
    const TRun find = Script(wizard + "node:2048;quit");
    std::vector<TNodeRect> fields;
    for (const std::string& line : LinesAfter(find.output, "KSN_TEST_NODE 2048 ")) {
        TNodeRect r;
        if (std::istringstream(line) >> r.x >> r.y >> r.w >> r.h >> r.visible && r.visible) fields.push_back(r);
    }
    ASSERT_EQ(fields.size(), 2u) << find.output;
    if (fields[1].x < fields[0].x) std::swap(fields[0], fields[1]);

    struct TCase {
        const char* Width;
        const char* Height;
        const char* Taken[2];   // in the messages
        const char* Shown[2];   // in the fields, with thousands separated
    };
    for (const TCase& c : {TCase{"20000", "20001", {"20000", "20000"}, {"20,000", "20,000"}},
                           TCase{"19999", "99999999999", {"19999", "20000"}, {"19,999", "20,000"}}}) {
        SCOPED_TRACE(std::string(c.Width) + " x " + c.Height);
        std::string script = wizard;
        for (int i = 0; i < 2; ++i) {
            const int y = fields[size_t(i)].y + fields[size_t(i)].h / 2, x = fields[size_t(i)].x;
            script += "p:" + At(x + fields[size_t(i)].w - 20, y) + ";m:" + At(x + 10, y) + ";m:" + At(x + 2, y) +
                      ";r:" + At(x + 2, y) + ";k:" + (i ? c.Height : c.Width) + "\\r;wait:300;";
        }
        script += "fieldtext:" + fields[0].Centre() + ";fieldtext:" + fields[1].Centre() + ";mapnames;report;quit";
        const TRun run = Script(script);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_FIELDTEXT "),
                  (std::vector<std::string>{fields[0].Centre() + " " + c.Shown[0], fields[1].Centre() + " " + c.Shown[1]}))
            << run.output;
        const TReport report = ReadReport(run.output);
        EXPECT_TRUE(HasMessage(report, std::string("Paint Setup Wizard - Width - ") + c.Taken[0])) << run.output;
        EXPECT_TRUE(HasMessage(report, std::string("Paint Setup Wizard - Height - ") + c.Taken[1])) << run.output;
        EXPECT_EQ(LinesAfter(run.output, "KSN_TEST_MAPNAMES"), std::vector<std::string>{" [Ball_Color.png]"});
    }
}
