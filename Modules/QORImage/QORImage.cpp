// Image files through wxImage, and the bilinear and nearest-neighbour resamplers.
//
// [Index]
//   [Handlers]     one-time registration of the wxImage handlers
//   [Sampling]     the bilinear rule shared by the samplers and ResizeImage
//   [Resampling]   ResizeImage, PixelResizeImage
//   [Files]        GetMapFromFile, SaveMapToFile
#include "QORImage.h"

#include "OS.h"
#include "QORMatrix.h"
#include "QORMemory.h"

#include <wx/debug.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stream.h>
#include <wx/strconv.h>
#include <wx/string.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int MinLoadedSide = 2;
constexpr int MaxLoadedSide = 20000;

bool DepthSupported(int depth) { return depth == 1 || depth == 3 || depth == 4; }

} // namespace

// [Handlers] ------------------------------------------------------------------

namespace {

void LogToolkitAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                         const wxString& message)
{
    OS.DebugMessage("wxWidgets assertion \"%s\" failed in %s (%s:%d): %s", condition.utf8_str().data(),
                    function.utf8_str().data(), file.utf8_str().data(), line, message.utf8_str().data());
}

} // namespace

void QORImage_InstallAssertHandler()
{
    static std::once_flag installed;
    std::call_once(installed, [] { wxSetAssertHandler(LogToolkitAssertion); });
}

void QORImage_RegisterHandlers()
{
    QORImage_InstallAssertHandler();
    // wxImage keeps its handler list in a global without a lock, and loads may
    // come from worker threads. The BMP handler is a "standard" one that only
    // the toolkit's own start-up adds, so a program (or test) that loads before
    // or without it adds it here. Checked every time rather than once: the
    // toolkit's shutdown empties the list, and a later start may need it again.
    static std::mutex registering;
    std::scoped_lock lock(registering);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_BMP)) wxImage::InitStandardHandlers();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();
}

// [Sampling] ------------------------------------------------------------------

namespace {

// Bilinear sample at map-pixel position (x, y), no half-pixel offset. The
// fractions are formed in single precision and blended in double precision,
// and each channel is truncated, so results match the sampler the painting
// code has always seen.
template <int Depth>
void SampleBilinear(unsigned char* out, const unsigned char* src, int width, int height, float x, float y)
{
    // Written as negated comparisons so that a NaN position lands on pixel 0.
    if (!(x >= 0.0f)) x = 0.0f;
    if (!(y >= 0.0f)) y = 0.0f;
    if (x > float(width - 1)) x = float(width - 1);
    if (y > float(height - 1)) y = float(height - 1);
    const int x0 = int(std::floor(x));
    const int y0 = int(std::floor(y));
    const int x1 = x0 < width - 1 ? x0 + 1 : x0;
    const int y1 = y0 < height - 1 ? y0 + 1 : y0;
    const double fx = double(x - float(x0));
    const double fy = double(y - float(y0));
    const size_t stride = size_t(width) * Depth;
    const unsigned char* r0 = src + size_t(y0) * stride;
    const unsigned char* r1 = src + size_t(y1) * stride;
    for (int c = 0; c < Depth; ++c) {
        const double top = double(r0[size_t(x0) * Depth + c]) * (1.0 - fx) + double(r0[size_t(x1) * Depth + c]) * fx;
        const double bottom = double(r1[size_t(x0) * Depth + c]) * (1.0 - fx) + double(r1[size_t(x1) * Depth + c]) * fx;
        out[c] = (unsigned char)(int)(top * (1.0 - fy) + bottom * fy);
    }
}

template <int Depth>
void SampleNormalised(unsigned char* out, const unsigned char* src, int width, int height, float u, float v)
{
    if (!out) return;
    if (!src || width < 1 || height < 1) {
        std::memset(out, 0, Depth);
        return;
    }
    SampleBilinear<Depth>(out, src, width, height, u * float(width), v * float(height));
}

} // namespace

void GetColorFromMap_uchar_RGB(unsigned char* out, const unsigned char* src, int width, int height, float u, float v)
{
    SampleNormalised<3>(out, src, width, height, u, v);
}

void GetColorFromMap_uchar_Greyscale(unsigned char* out, const unsigned char* src, int width, int height, float u,
                                     float v)
{
    SampleNormalised<1>(out, src, width, height, u, v);
}

// [Resampling] ----------------------------------------------------------------

namespace {

// Source position of destination index i, in source pixels. Taken as the exact
// ratio i * srcSize / dstSize rounded once to float: going through the
// normalised u = i / dstSize first rounds twice and puts some positions a hair
// below their integer (22 columns: 13 / 22 * 22 = 12.999999), which blended
// the neighbouring pixel in and shifted colours even for a same-size resize.
float SourcePosition(int i, int srcSize, int dstSize) { return float(double(i) * srcSize / dstSize); }

template <int Depth>
void ResizeBilinear(unsigned char* dst, int dstWidth, int dstHeight, const unsigned char* src, int srcWidth,
                    int srcHeight)
{
    std::vector<float> xs(static_cast<size_t>(dstWidth));
    for (int j = 0; j < dstWidth; ++j) xs[size_t(j)] = SourcePosition(j, srcWidth, dstWidth);
    unsigned char* out = dst;
    for (int i = 0; i < dstHeight; ++i) {
        OS.DoProgress();
        const float y = SourcePosition(i, srcHeight, dstHeight);
        for (int j = 0; j < dstWidth; ++j, out += Depth)
            SampleBilinear<Depth>(out, src, srcWidth, srcHeight, xs[size_t(j)], y);
    }
}

// Shared argument check of both resamplers; true when there is work to do.
bool ResizeArgumentsUsable(unsigned char* dst, int dstWidth, int dstHeight, const unsigned char* src, int srcWidth,
                           int srcHeight, int depth, bool& result)
{
    if (!DepthSupported(depth)) {
        OS.ErrorMessage("The color depth %d is not supported by ResizeImage()", depth);
        result = false;
        return false;
    }
    if (dstWidth < 0 || dstHeight < 0) {
        result = false;
        return false;
    }
    if (dstWidth == 0 || dstHeight == 0) {
        result = true;
        return false;
    }
    // An empty source has nothing to sample from; refuse instead of reading past it.
    if (!dst || !src || srcWidth < 1 || srcHeight < 1) {
        result = false;
        return false;
    }
    return true;
}

} // namespace

bool ResizeImage(unsigned char* dst, int dstWidth, int dstHeight, const unsigned char* src, int srcWidth,
                 int srcHeight, int depth)
{
    bool result = true;
    if (!ResizeArgumentsUsable(dst, dstWidth, dstHeight, src, srcWidth, srcHeight, depth, result)) return result;
    OS.DoProgress();
    switch (depth) {
    case 1: ResizeBilinear<1>(dst, dstWidth, dstHeight, src, srcWidth, srcHeight); break;
    case 3: ResizeBilinear<3>(dst, dstWidth, dstHeight, src, srcWidth, srcHeight); break;
    default: ResizeBilinear<4>(dst, dstWidth, dstHeight, src, srcWidth, srcHeight); break;
    }
    return true;
}

bool PixelResizeImage(unsigned char* dst, int dstWidth, int dstHeight, const unsigned char* src, int srcWidth,
                      int srcHeight, int depth)
{
    bool result = true;
    if (!ResizeArgumentsUsable(dst, dstWidth, dstHeight, src, srcWidth, srcHeight, depth, result)) return result;
    OS.DoProgress();
    // Source indices as exact integer ratios (floor of i * src / dst): the
    // float form i / dst * src lands one below for some sizes and dropped a
    // row or column even when the sizes are equal.
    std::vector<size_t> columnOffsets(static_cast<size_t>(dstWidth));
    for (int j = 0; j < dstWidth; ++j) {
        const int64_t column = std::min<int64_t>(int64_t(j) * srcWidth / dstWidth, srcWidth - 1);
        columnOffsets[size_t(j)] = size_t(column) * size_t(depth);
    }
    const size_t srcStride = size_t(srcWidth) * size_t(depth);
    unsigned char* out = dst;
    for (int i = 0; i < dstHeight; ++i) {
        OS.DoProgress();
        const int64_t row = std::min<int64_t>(int64_t(i) * srcHeight / dstHeight, srcHeight - 1);
        const unsigned char* line = src + size_t(row) * srcStride;
        for (int j = 0; j < dstWidth; ++j, out += depth) std::memcpy(out, line + columnOffsets[size_t(j)], size_t(depth));
    }
    return true;
}

// [Files] ---------------------------------------------------------------------

namespace {

// From the start of a JPEG scan's entropy-coded data to the 0xFF of the
// marker after it (inside scan data a 0xFF byte is followed by 0, a restart
// or a fill byte); where the file runs out first, its last byte or its end.
size_t SkipScanData(const std::vector<unsigned char>& d, size_t i)
{
    const size_t n = d.size();
    for (;;) {
        while (i < n && d[i] != 0xFF) ++i;
        if (i + 1 >= n) return i;
        const unsigned char next = d[i + 1];
        if (next == 0xFF) {
            ++i;
        } else if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
            i += 2;
        } else {
            return i;
        }
    }
}

// A JPEG whose data stops inside a scan still decodes: the decoder pads the
// missing part with grey and only warns. So the file's markers are walked as
// a decoder walks them: segments by their lengths (a thumbnail inside one is
// skipped with it), scan data up to the next marker that is not a restart
// (inside scan data a 0xFF byte is followed by 0, a restart or a fill byte).
// The picture is whole when its end-of-image marker follows a scan; whatever
// a camera appends after that marker does not count.
bool JpegEndsAfterItsScans(const std::vector<unsigned char>& d)
{
    const size_t n = d.size();
    if (n < 2 || d[0] != 0xFF || d[1] != 0xD8) return false;
    size_t i = 2;
    bool scanned = false;
    for (;;) {
        while (i < n && d[i] != 0xFF) ++i;   // stray bytes before a marker, as the decoder skips them
        while (i < n && d[i] == 0xFF) ++i;   // fill bytes
        if (i >= n) return false;
        const unsigned char marker = d[i++];
        if (marker == 0xD9) return scanned;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;   // markers without a segment
        if (i + 2 > n) return false;
        const size_t length = size_t(d[i]) << 8 | d[i + 1];
        if (length < 2 || length > n - i) return false;
        i += length;
        if (marker != 0xDA) continue;
        scanned = true;
        i = SkipScanData(d, i);
        if (i + 1 >= n) return false;
    }
}

// The toolkit makes a decoded picture with int arithmetic (3 bytes a
// pixel): past that a size wraps round, and the picture gets a buffer far
// smaller than its readers then fill. The sides are capped so that their
// product cannot overflow.
bool FitsIntIndexing(uint64_t width, uint64_t height)
{
    return std::min<uint64_t>(width, 1u << 31) * std::min<uint64_t>(height, 1u << 31) * 3 <= uint64_t(INT32_MAX);
}

uint32_t Le16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const unsigned char* p) { return Le16(p) | Le16(p + 2) << 16; }
uint32_t Be16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be32(const unsigned char* p) { return Be16(p) << 16 | Be16(p + 2); }

// The toolkit's GIF reader trusts the file's block lengths and its first code
// size: a file cut inside a block is read past its end, and a code size
// beyond 11 bits overruns the reader's code tables. So the blocks are walked
// as the reader walks them (bytes that start no block are skipped one by one,
// as it skips them) and the file counts as whole when every block is complete,
// holds data enough for its picture's size, and at least one picture came
// before the end of the file or its trailer.
bool GifBlocksAreWhole(const std::vector<unsigned char>& d)
{
    const size_t n = d.size();
    if (n < 13) return false;
    size_t dataBytes = 0;   // in the sub-blocks skipped last
    const auto skipSubBlocks = [&](size_t& i) {
        for (dataBytes = 0;;) {
            if (i >= n) return false;
            const size_t length = d[i++];
            if (length == 0) return true;
            if (length > n - i) return false;
            i += length;
            dataBytes += length;
        }
    };
    size_t i = 13;
    if (d[10] & 0x80) i += size_t(3) << ((d[10] & 7) + 1);   // global colour table
    bool picture = false;
    for (;;) {
        if (i >= n) return picture;
        const unsigned char block = d[i++];
        if (block == 0x3B) return picture;   // trailer
        if (block == 0x21) {                 // extension: label, then sub-blocks
            if (i >= n) return false;
            ++i;
            if (!skipSubBlocks(i)) return false;
        } else if (block == 0x2C) {          // picture: descriptor, colour table, code size, data
            if (n - i < 9) return false;
            const uint64_t pixels = uint64_t(Le16(&d[i + 4])) * Le16(&d[i + 6]);
            if (!FitsIntIndexing(Le16(&d[i + 4]), Le16(&d[i + 6]))) return false;
            const unsigned char flags = d[i + 8];
            i += 9;
            if (flags & 0x80) i += size_t(3) << ((flags & 7) + 1);
            if (i >= n) return false;
            const unsigned char codeSize = d[i++];
            if (codeSize < 1 || codeSize > 11) return false;
            if (!skipSubBlocks(i)) return false;
            // Each code takes more bits than the code size and stands for at
            // most 4096 pixels: data too short for the picture's size means
            // the reader would hand back a picture mostly left blank.
            if (pixels > uint64_t(dataBytes) * 8 / (codeSize + 1u) * 4096) return false;
            picture = true;
        }
    }
}

// Reads a decimal header field of a PNM file as the toolkit's reader can:
// whitespace and whole lines of '#' comment are skipped before it, and
// whitespace must follow it. False otherwise; values are capped so that sizes
// multiply without overflow.
bool ReadPnmNumber(const std::vector<unsigned char>& d, size_t& i, uint64_t& value)
{
    const size_t n = d.size();
    for (;;) {
        while (i < n && std::isspace(d[i])) ++i;
        if (i < n && d[i] == '#' && (d[i - 1] == '\n' || d[i - 1] == '\r')) {
            while (i < n && d[i] != '\n' && d[i] != '\r') ++i;
            continue;
        }
        break;
    }
    if (i >= n || d[i] < '0' || d[i] > '9') return false;
    value = 0;
    for (; i < n && d[i] >= '0' && d[i] <= '9'; ++i)
        value = std::min<uint64_t>(value * 10 + uint64_t(d[i] - '0'), uint64_t(1) << 31);
    return i < n && std::isspace(d[i]);
}

// The toolkit's PNM reader divides by the header's maximum sample value, so
// a value of 0 ends the program, and it takes a binary raster that stops
// short as a whole picture. A header it would misread so is refused here.
bool PnmHeaderIsUsable(const std::vector<unsigned char>& d, size_t magic)
{
    const char kind = char(d[magic + 1]);
    size_t i = magic + 2;
    if (i >= d.size() || !std::isspace(d[i])) return false;
    uint64_t width = 0, height = 0, maxValue = 1;
    if (!ReadPnmNumber(d, i, width) || !ReadPnmNumber(d, i, height)) return false;
    const bool bitmap = kind == '1' || kind == '4';
    if (!bitmap && (!ReadPnmNumber(d, i, maxValue) || maxValue == 0)) return false;
    if (!FitsIntIndexing(width, height)) return false;
    if (kind < '4') return true;   // text rasters: the reader notices a short one itself
    ++i;                           // the one whitespace byte before the raster
    const uint64_t channels = kind == '6' ? 3 : 1;
    const uint64_t raster = bitmap ? (width + 7) / 8 * height : width * height * channels * (maxValue > 255 ? 2 : 1);
    return i <= d.size() && raster <= d.size() - i;
}

// The toolkit's BMP reader runs 4- and 8-bit run-length data without bounds:
// a literal run past the end of a row, and a skip to another row (which it
// counts the wrong way), write outside the picture, and a colour index past
// the header's colour count reads a palette entry never filled. Its walk over
// the data is followed here, and a file with any of them is refused.
bool BmpPixelsStayInside(const std::vector<unsigned char>& d)
{
    const size_t n = d.size();
    if (n < 54) return true;   // the reader refuses it
    const uint32_t headerSize = Le32(&d[14]);
    if (headerSize == 12) return true;   // the old header knows no runs
    const int64_t width = int32_t(Le32(&d[18]));
    const int64_t signedHeight = int32_t(Le32(&d[22]));
    const uint32_t bpp = Le16(&d[28]);
    const uint32_t compression = Le32(&d[30]);
    const int64_t height = signedHeight < 0 ? -signedHeight : signedHeight;
    const bool runs4 = bpp == 4 && compression == 2, runs8 = bpp == 8 && compression == 1;
    if (!(runs4 || runs8) || width < 1 || height < 1) return true;
    uint64_t colours = Le32(&d[46]);
    if (colours == 0) colours = uint64_t(1) << bpp;
    // The reader starts at the data offset, or after the palette when the
    // offset points before it.
    const uint64_t afterPalette = 14 + std::max<uint64_t>(headerSize, 40) + colours * 4;
    size_t i = size_t(std::min<uint64_t>(std::max<uint64_t>(Le32(&d[10]), afterPalette), n));
    // The indices of count pixels from the nibbles (4-bit) or bytes at data.
    const auto indicesInside = [&](const unsigned char* data, int64_t count, bool alternate) {
        for (int64_t k = 0; k < count; ++k) {
            const unsigned byte = runs4 ? data[alternate ? 0 : k / 2] : data[alternate ? 0 : k];
            const unsigned index = runs4 ? (k % 2 ? byte & 15 : byte >> 4) : byte;
            if (index >= colours) return false;
        }
        return true;
    };
    int64_t row = 0, column = 0;
    while (row < height && n - i >= 2) {
        const unsigned first = d[i], second = d[i + 1];
        i += 2;
        if (first != 0) {
            const int64_t count = std::min<int64_t>(width - column, first);   // a run stops at the row's end
            if (!indicesInside(&d[i - 1], count, true)) return false;
            column += count;
        } else if (second == 0) {
            column = 0;   // the reader ends the row only when it is full
            continue;
        } else if (second == 1) {
            return true;
        } else if (second == 2) {
            if (n - i < 2) return true;
            if (d[i + 1] != 0) return false;
            column += d[i];   // past the row's end the reader goes on with the next row
            i += 2;
        } else {
            if (column + second > width) return false;
            const size_t bytes = runs4 ? (second + 1) / 2 : second;
            const int64_t present = std::min<int64_t>(second, int64_t(n - i) * (runs4 ? 2 : 1));
            if (!indicesInside(&d[i], present, false)) return false;
            if (bytes > n - i) return true;   // the reader stops at the end of the data
            column += second;
            i += std::min(n - i, bytes + (bytes & 1));
        }
        if (column >= width) {
            column = 0;
            ++row;
        }
    }
    return true;
}

// The toolkit's TGA reader stores a colour map at its first index, past the
// end of a table sized by the map's length alone, and looks pixels up in a
// map that is not there, or with 16-bit indices, without bounds; only 8-bit
// pictures with a map from index 0 are read right.
bool TgaColourMapUsable(const std::vector<unsigned char>& d)
{
    if (d.size() < 18 || d[1] > 1) return true;
    const bool depthRead = d[16] == 8 || d[16] == 16 || d[16] == 24 || d[16] == 32;   // as the reader tells a TGA file
    if (!depthRead || d[2] == 0 || d[2] == 32 || d[2] == 33) return true;
    const bool mapped = d[2] == 1 || d[2] == 9;
    if (mapped && (d[1] != 1 || d[16] != 8)) return false;
    return d[1] != 1 || Le16(&d[3]) == 0;
}

// The toolkit's PCX reader takes the row length from the header and reads
// the picture's width of pixels from each row however short the header says
// it is.
bool PcxRowsHoldTheWidth(const std::vector<unsigned char>& d)
{
    // The reader refuses all but 8-bit pixels in 1 or 3 planes (and the file
    // may be a TGA one whose first byte looks like the signature).
    if (d.size() < 68 || d[3] != 8 || (d[65] != 1 && d[65] != 3)) return true;
    const int64_t width = int64_t(Le16(&d[8])) - int64_t(Le16(&d[4])) + 1;
    return int64_t(Le16(&d[66])) >= width;   // bytes a row against 8-bit pixels
}

// The toolkit's ILBM reader divides by the row length and the plane count,
// sizes its buffers in int arithmetic, takes a colour map for granted for
// 24 planes and for 8-plane hold-and-modify pictures, marks the header's
// transparent colour in its colour table without bounds, and knows no depths
// other than 1 to 8 planes and 24. Its walk over the chunks is followed up
// to the picture's body, and what it would misread so is refused.
bool IlbmHeaderIsUsable(const std::vector<unsigned char>& d)
{
    const size_t n = d.size();
    if (n < 12 || std::memcmp(&d[8], "ILBM", 4) != 0) return true;   // the reader refuses it
    uint64_t width = 0, height = 0, planes = 0, transparent = 0, viewMode = 0, colours = 0;
    bool header = false;
    for (size_t i = 12; n - i >= 8;) {
        const uint64_t stored = Be32(&d[i + 4]);
        const uint64_t length = (stored + 1) & ~uint64_t(1);   // chunks are padded to even lengths
        const bool whole = length <= n - i - 8;
        const unsigned char* chunk = &d[i];
        if (std::memcmp(chunk, "BODY", 4) == 0) {
            // The reader refuses a picture without a header, and decodes a cut one
            // (the last chunk's padding byte may be missing).
            if (!header || stored > n - i - 8) return false;
            if (width == 0 || height == 0 || planes == 0 || (planes > 8 && planes != 24)) return false;
            if (!FitsIntIndexing(width, height)) return false;
            if ((width + 15) / 16 * 2 * height * planes > uint64_t(INT32_MAX)) return false;
            // The reader's colour table: the map, widened to what its mode indexes.
            const bool ham8 = planes == 8 && (viewMode & 0x800);
            uint64_t table = colours;
            if (planes == 24 || ham8) {
                if (colours == 0) return false;
            } else if (planes > 5 && (viewMode & 0x80)) {
                table = std::max<uint64_t>(colours, 64);
            } else if (planes > 5 && (viewMode & 0x800)) {
                table = std::max<uint64_t>(colours, 16);
            } else {
                table = std::max<uint64_t>(colours, uint64_t(1) << planes);
            }
            return transparent < table;
        }
        if (!whole) return true;   // the reader stops before any picture
        if (std::memcmp(chunk, "BMHD", 4) == 0) {
            if (length < 14) return true;
            width = Be16(chunk + 8);
            height = Be16(chunk + 10);
            planes = chunk[16];
            transparent = Be16(chunk + 20);
            header = true;
        } else if (std::memcmp(chunk, "CMAP", 4) == 0) {
            colours = length / 3;
        } else if (std::memcmp(chunk, "CAMG", 4) == 0 && length >= 4) {
            viewMode = Be32(chunk + 8);
        }
        i += 8 + size_t(length);
    }
    return true;
}

// Whether the file may be handed to the toolkit's readers: false for the
// formats whose reader would crash on the file, or decode it part-filled and
// call that a success, where the file's own structure says so beforehand.
// The format is told by the same leading bytes the readers look for.
bool FitForDecoding(const std::vector<unsigned char>& d)
{
    const size_t n = d.size();
    if (n >= 3 && std::memcmp(d.data(), "GIF", 3) == 0) return GifBlocksAreWhole(d);   // all the reader checks
    size_t magic = 0;   // the PNM reader skips whole lines of comment before its signature
    while (magic < n && d[magic] == '#') {
        const void* end = std::memchr(&d[magic], '\n', n - magic);
        magic = end ? size_t(static_cast<const unsigned char*>(end) - d.data()) + 1 : n;
    }
    if (n - magic >= 2 && d[magic] == 'P' && d[magic + 1] >= '1' && d[magic + 1] <= '6')
        return PnmHeaderIsUsable(d, magic);
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return BmpPixelsStayInside(d);
    if (n >= 4 && std::memcmp(d.data(), "FORM", 4) == 0) return IlbmHeaderIsUsable(d);
    // A TGA file has no signature: the reader may try any file the others refused.
    if (n >= 1 && d[0] == 0x0A) return PcxRowsHoldTheWidth(d) && TgaColourMapUsable(d);
    return TgaColourMapUsable(d);
}

// The first frame of a JPEG file: its size, whether it is arithmetic-coded,
// and the bytes of entropy-coded data in the scans that follow it. Segments
// are skipped by their lengths, as in JpegEndsAfterItsScans, so a thumbnail
// inside one does not count.
struct TJpegFrame {
    bool Found = false, Arithmetic = false;
    uint64_t Width = 0, Height = 0, ScanBytes = 0;
};

TJpegFrame ReadJpegFrame(const std::vector<unsigned char>& d)
{
    TJpegFrame frame;
    const size_t n = d.size();
    if (n < 2 || d[0] != 0xFF || d[1] != 0xD8) return frame;
    size_t i = 2;
    for (;;) {
        while (i < n && d[i] != 0xFF) ++i;
        while (i < n && d[i] == 0xFF) ++i;
        if (i >= n) return frame;
        const unsigned char marker = d[i++];
        if (marker == 0xD9) return frame;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        if (i + 2 > n) return frame;
        const size_t length = size_t(d[i]) << 8 | d[i + 1];
        if (length < 2 || length > n - i) return frame;
        const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame && !frame.Found && length >= 7) {
            frame.Found = true;
            frame.Arithmetic = marker >= 0xC9;
            frame.Height = Be16(&d[i + 3]);
            frame.Width = Be16(&d[i + 5]);
        }
        i += length;
        if (marker != 0xDA) continue;
        const size_t start = i;
        i = SkipScanData(d, i);
        frame.ScanBytes += std::min(i, n) - start;
    }
}

// The first picture of a TIFF file (the one the toolkit reads): its size,
// its compression, the bytes its rows take unpacked and the bytes its strips
// or tiles hold in the file. Found is false when the file's first directory
// cannot be read (the reader then refuses the file itself) or holds no size.
struct TTiffPicture {
    bool Found = false;
    uint64_t Width = 0, Height = 0, Compression = 1, RowBits = 1, StoredBytes = 0;
};

TTiffPicture ReadTiffPicture(const std::vector<unsigned char>& d)
{
    TTiffPicture picture;
    const size_t n = d.size();
    if (n < 8) return picture;
    const bool little = d[0] == 'I' && d[1] == 'I';
    if (!little && !(d[0] == 'M' && d[1] == 'M')) return picture;
    const auto u16 = [&](size_t at) { return little ? Le16(&d[at]) : Be16(&d[at]); };
    const auto u32 = [&](size_t at) { return little ? Le32(&d[at]) : Be32(&d[at]); };
    if (u16(2) != 42) return picture;   // BigTIFF and the rest: the reader's own business
    const uint64_t directory = u32(4);
    if (directory > n - 2) return picture;
    const uint64_t entries = u16(size_t(directory));
    if (entries > (n - directory - 2) / 12) return picture;
    // The values of an entry: inside it when they fit 4 bytes, else at the
    // offset it holds. Only SHORT and LONG values are read.
    const auto values = [&](size_t entry, auto&& each) {
        const uint32_t type = u16(entry + 2);
        const uint64_t count = u32(entry + 4), size = type == 3 ? 2 : type == 4 ? 4 : 0;
        if (size == 0 || count > n / size) return false;
        const uint64_t at = count * size <= 4 ? entry + 8 : u32(entry + 8);
        if (at > n || count * size > n - at) return false;
        for (uint64_t k = 0; k < count; ++k)
            each(size == 2 ? uint64_t(u16(size_t(at + 2 * k))) : uint64_t(u32(size_t(at + 4 * k))));
        return true;
    };
    uint64_t samples = 1, bitsPerSample = 1, bitsListed = 0;
    bool width = false, height = false;
    for (uint64_t e = 0; e < entries; ++e) {
        const size_t entry = size_t(directory + 2 + 12 * e);
        uint64_t first = 0, sum = 0, listed = 0;
        const auto take = [&](uint64_t v) {
            if (listed++ == 0) first = v;
            sum += v;
        };
        if (!values(entry, take)) continue;
        switch (u16(entry)) {
        case 256: picture.Width = first, width = true; break;
        case 257: picture.Height = first, height = true; break;
        case 258: bitsPerSample = first, bitsListed = sum; break;   // one value, or one per sample
        case 259: picture.Compression = first; break;
        case 277: samples = first; break;
        case 279:   // strip byte counts
        case 325:   // tile byte counts
            picture.StoredBytes += sum;
            break;
        default: break;
        }
    }
    picture.Found = width && height;
    picture.RowBits = picture.Width * (bitsListed > bitsPerSample ? bitsListed : bitsPerSample * samples);
    return picture;
}

// Whether the size the file's header gives its picture is one the toolkit
// can make at all (FitsIntIndexing), read before the picture is decoded.
// The GIF, PNM and ILBM headers are read with their other checks.
bool SizeFitsTheToolkit(const std::vector<unsigned char>& d, wxBitmapType type)
{
    const uint64_t n = d.size();
    switch (type) {
    case wxBITMAP_TYPE_PNG:
        return n < 24 || FitsIntIndexing(Be32(&d[16]), Be32(&d[20]));
    case wxBITMAP_TYPE_JPEG: {
        const TJpegFrame frame = ReadJpegFrame(d);
        return !frame.Found || FitsIntIndexing(frame.Width, frame.Height);
    }
    case wxBITMAP_TYPE_TIFF: {
        const TTiffPicture picture = ReadTiffPicture(d);
        return !picture.Found || FitsIntIndexing(picture.Width, picture.Height);
    }
    case wxBITMAP_TYPE_BMP: {
        if (n < 26) return true;
        if (Le32(&d[14]) == 12) return FitsIntIndexing(Le16(&d[18]), Le16(&d[20]));
        const int64_t width = int32_t(Le32(&d[18])), height = int32_t(Le32(&d[22]));
        return FitsIntIndexing(uint64_t(width < 0 ? -width : width), uint64_t(height < 0 ? -height : height));
    }
    case wxBITMAP_TYPE_TGA: return n < 18 || FitsIntIndexing(Le16(&d[12]), Le16(&d[14]));
    case wxBITMAP_TYPE_PCX:
        return n < 12 || FitsIntIndexing(Le16(&d[8]) >= Le16(&d[4]) ? Le16(&d[8]) - Le16(&d[4]) + 1 : 0u,
                                         Le16(&d[10]) >= Le16(&d[6]) ? Le16(&d[10]) - Le16(&d[6]) + 1 : 0u);
    default: return true;
    }
}

// The fewest bytes a TIFF picture's strips can take for its unpacked size,
// for the compressions whose best ratio is known: none, PackBits (two bytes
// for a run of 128), and LZW, Deflate and JPEG, none of which packs more
// than 4096 bytes into one. 0 for the others (fax coding packs an empty row
// into a bit or two), which the check then lets through.
uint64_t TiffFewestStoredBytes(const TTiffPicture& picture)
{
    const uint64_t unpacked = (std::min<uint64_t>(picture.RowBits, uint64_t(1) << 40) + 7) / 8 *
                              std::min<uint64_t>(picture.Height, uint64_t(1) << 20);
    switch (picture.Compression) {
    case 1: return unpacked;
    case 32773: return unpacked / 64;
    case 5:
    case 6:
    case 7:
    case 8:
    case 32946: return unpacked / 4096;
    default: return 0;
    }
}

// Whether the file can hold the picture its header promises, for the
// readers that make the whole picture before they read its pixels and go on
// to the end of it when the file runs out: a download cut short after the
// header of a 20000 x 20000 picture made them fill gigabytes for seconds
// before the file was refused. The JPEG file must end after its scans; the
// others must hold at least the fewest bytes their encoding needs for that
// many pixels (run-length packets at their longest). False only for a file
// the reader would refuse, or hand back part-filled, anyway.
bool HoldsThePicture(const std::vector<unsigned char>& d, wxBitmapType type)
{
    const uint64_t n = d.size();
    switch (type) {
    case wxBITMAP_TYPE_JPEG: {
        if (!JpegEndsAfterItsScans(d)) return false;
        // Every 8 x 8 block of the picture takes at least one bit of Huffman
        // code; the reader pads a picture whose scans stop short with grey
        // and calls it whole. (Arithmetic coding has no such floor.)
        const TJpegFrame frame = ReadJpegFrame(d);
        if (!frame.Found || frame.Arithmetic) return true;
        const uint64_t blocks = (frame.Width + 7) / 8 * ((frame.Height + 7) / 8);
        return frame.ScanBytes * 8 >= blocks;
    }
    case wxBITMAP_TYPE_TIFF: {
        // The reader hands back a picture whose strips stop short, the rest
        // left blank.
        const TTiffPicture picture = ReadTiffPicture(d);
        return !picture.Found || picture.StoredBytes >= TiffFewestStoredBytes(picture);
    }
    case wxBITMAP_TYPE_ICO:
    case wxBITMAP_TYPE_CUR: {
        // The reader makes each icon at the size its bitmap header gives,
        // then reads its rows: they must lie inside the file, at a size the
        // toolkit can make. (An icon stored as a PNG file is read by the PNG
        // reader, which refuses a short one itself.)
        if (n < 6) return true;
        const uint64_t icons = Le16(&d[4]);
        for (uint64_t k = 0; k < icons && 6 + 16 * (k + 1) <= n; ++k) {
            const uint64_t at = Le32(&d[size_t(6 + 16 * k + 12)]);
            if (at + 16 > n) continue;   // the reader refuses it
            if (d[size_t(at)] == 0x89) {
                if (at + 24 <= n && !FitsIntIndexing(Be32(&d[size_t(at + 16)]), Be32(&d[size_t(at + 20)]))) return false;
                continue;
            }
            const int64_t width = int32_t(Le32(&d[size_t(at + 4)])), twice = int32_t(Le32(&d[size_t(at + 8)]));
            const uint64_t bpp = Le16(&d[size_t(at + 14)]);
            if (width < 1 || twice < 2) continue;
            const uint64_t height = uint64_t(twice) / 2;
            if (!FitsIntIndexing(uint64_t(width), height)) return false;
            // The colour rows, then the mask's rows of one bit a pixel,
            // after the header and (up to 8 bits a pixel) the palette.
            const uint64_t rows = ((uint64_t(width) * bpp + 31) / 32 + (uint64_t(width) + 31) / 32) * 4 * height;
            uint64_t colours = 0;
            if (bpp <= 8 && at + 36 <= n) colours = Le32(&d[size_t(at + 32)]) ? Le32(&d[size_t(at + 32)]) : 1u << bpp;
            if (at + Le32(&d[size_t(at)]) + colours * 4 + rows > n) return false;
        }
        return true;
    }
    case wxBITMAP_TYPE_TGA: {
        if (n < 18) return true;   // the reader refuses it
        const uint64_t pixelBytes = (uint64_t(d[16]) + 7) / 8;
        const uint64_t pixels = uint64_t(Le16(&d[12])) * Le16(&d[14]);
        const uint64_t colourMap = d[1] == 1 ? uint64_t(Le16(&d[5])) * ((uint64_t(d[7]) + 7) / 8) : 0;
        const bool runs = d[2] >= 9 && d[2] <= 11;
        // A run packet: one byte and one pixel for up to 128 pixels.
        const uint64_t data = runs ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
        return 18 + uint64_t(d[0]) + colourMap + data <= n;
    }
    case wxBITMAP_TYPE_PCX: {
        // The reader reads only 8-bit pixels in 1 or 3 planes, a row of each plane at a time.
        if (n < 128 || d[3] != 8 || (d[65] != 1 && d[65] != 3)) return true;
        const uint64_t height = uint64_t(Le16(&d[10])) >= Le16(&d[6]) ? uint64_t(Le16(&d[10])) - Le16(&d[6]) + 1 : 0;
        const uint64_t bytes = uint64_t(Le16(&d[66])) * d[65] * height;
        // A run: a count byte and a value byte for up to 63 bytes.
        return 128 + (bytes + 62) / 63 * 2 <= n;
    }
    case wxBITMAP_TYPE_BMP: {
        if (n < 26) return true;
        const uint32_t headerSize = Le32(&d[14]);
        const bool old = headerSize == 12;
        if (!old && n < 34) return true;
        const int64_t width = old ? int64_t(Le16(&d[18])) : int64_t(int32_t(Le32(&d[18])));
        const int64_t height = old ? int64_t(Le16(&d[20])) : int64_t(int32_t(Le32(&d[22])));
        const uint64_t bpp = old ? Le16(&d[24]) : Le16(&d[28]);
        const uint32_t compression = old ? 0 : Le32(&d[30]);
        // Run-length pictures may end early on purpose; only plain rows are counted.
        if ((compression != 0 && compression != 3) || width < 1 || height == 0) return true;
        const uint64_t rows = uint64_t(height < 0 ? -height : height);
        const uint64_t rowBytes = (uint64_t(width) * bpp + 31) / 32 * 4;
        const uint64_t lastRow = (uint64_t(width) * bpp + 7) / 8;
        return 14 + uint64_t(headerSize) + rowBytes * (rows - 1) + lastRow <= n;
    }
    default: return true;
    }
}

// Whether the handler that decoded the picture ran out of file before the
// picture was complete and handed back what it had. The TGA and PCX readers
// take exactly the bytes the picture needs, so a read that came up short
// means a truncated file (a JPEG file is judged by its markers before it is
// decoded). The other handlers refuse a truncated file themselves.
bool DecodedPastTheEndOfFile(const wxImage& image, const wxInputStream& stream)
{
    switch (image.GetType()) {
    case wxBITMAP_TYPE_TGA:
    case wxBITMAP_TYPE_PCX: return stream.GetLastError() == wxSTREAM_EOF;
    default: return false;
    }
}

float AspectOf(int width, int height) { return height < 1 ? 1.0f : float(width) / float(height); }

int ClampLoadedSide(int side) { return std::clamp(side, MinLoadedSide, MaxLoadedSide); }

// Copies the decoded image into a new bottom-up buffer of bytesPerPixel (3 or 4).
unsigned char* CopyImageBottomUp(const wxImage& image, int bytesPerPixel)
{
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const size_t rowBytes = size_t(width) * size_t(bytesPerPixel);
    auto* pixels = static_cast<unsigned char*>(QORalloc(rowBytes * size_t(height), false));
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    const bool hasMask = !alpha && image.HasMask();
    const unsigned char maskR = hasMask ? image.GetMaskRed() : 0;
    const unsigned char maskG = hasMask ? image.GetMaskGreen() : 0;
    const unsigned char maskB = hasMask ? image.GetMaskBlue() : 0;

    for (int row = 0; row < height; ++row) {
        const size_t srcPixel = size_t(height - 1 - row) * size_t(width);
        const unsigned char* in = rgb + srcPixel * 3;
        unsigned char* out = pixels + size_t(row) * rowBytes;
        if (bytesPerPixel == 3) {
            std::memcpy(out, in, size_t(width) * 3);
            continue;
        }
        for (int x = 0; x < width; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            if (alpha)
                out[3] = alpha[srcPixel + size_t(x)];
            else if (hasMask && in[0] == maskR && in[1] == maskG && in[2] == maskB)
                out[3] = 0;
            else
                out[3] = 255;
        }
    }
    return pixels;
}

} // namespace

bool QORImage_ReadFileBytes(const char* path, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    FILE* file = TOS::OpenPlainFile(path, "rb");
    if (!file) return false;
    unsigned char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

wxString QORImage_PathToWx(const char* path) { return wxString(path ? path : "", *wxConvFileName); }

bool QORImage_SavePicture(const char* path, const wxImage& image)
{
    if (!path || !path[0] || !image.IsOk()) return false;
    QORImage_RegisterHandlers();
    wxLogNull quiet;
    return image.SaveFile(QORImage_PathToWx(path));
}

bool QORImage_LoadPicture(const char* path, wxImage& image)
{
    if (!path || !path[0]) return false;
    QORImage_RegisterHandlers();
    // Read once: the decoder and the check for a file cut short see the same bytes.
    std::vector<unsigned char> file;
    if (!QORImage_ReadFileBytes(path, file) || !FitForDecoding(file)) return false;
    // The toolkit's own log would open a box of its own; callers report.
    wxLogNull quiet;
    // The readers are tried in the toolkit's order, as its own search for a
    // reader does, but each through a load of its own type on fresh streams:
    // after one reader has refused the file, the toolkit's search crashes in
    // the next (a TGA file whose first byte is the PCX signature).
    for (wxList::compatibility_iterator node = wxImage::GetHandlers().GetFirst(); node; node = node->GetNext()) {
        auto* handler = static_cast<wxImageHandler*>(node->GetData());
        wxMemoryInputStream bytes(file.data(), file.size());
        // Through a buffer: a reader that ran out of bytes leaves its end-of-file
        // error there for the check below; read straight from memory, the TGA
        // and PCX readers leave none.
        wxBufferedInputStream stream(bytes);
        if (!handler->CanRead(stream)) continue;
        if (!SizeFitsTheToolkit(file, handler->GetType()) || !HoldsThePicture(file, handler->GetType())) break;
        if (!image.LoadFile(stream, handler->GetType(), -1) || !image.IsOk()) continue;
        if (DecodedPastTheEndOfFile(image, stream)) break;
        return true;
    }
    image.Destroy();
    return false;
}

bool GetMapFromFile(const char* path, unsigned char** pixels, int* width, int* height, bool, float* aspect, bool,
                    bool rgbOnly, bool powerOfTwo)
{
    bool loaded = false;
    if (path && pixels && width && height) {
        wxImage image;
        // A failed load is the caller's to report through the OS layer.
        loaded = QORImage_LoadPicture(path, image);
        if (loaded) {
            const int bytesPerPixel = rgbOnly ? 3 : 4;
            unsigned char* buffer = CopyImageBottomUp(image, bytesPerPixel);
            const int loadedWidth = image.GetWidth();
            const int loadedHeight = image.GetHeight();
            image.Destroy();

            int targetWidth = powerOfTwo ? GetHightestPowerOf2(loadedWidth) : loadedWidth;
            int targetHeight = powerOfTwo ? GetHightestPowerOf2(loadedHeight) : loadedHeight;
            targetWidth = ClampLoadedSide(targetWidth);
            targetHeight = ClampLoadedSide(targetHeight);
            if (targetWidth != loadedWidth || targetHeight != loadedHeight) {
                auto* resized = static_cast<unsigned char*>(
                    QORalloc(size_t(targetWidth) * size_t(targetHeight) * size_t(bytesPerPixel), false));
                ResizeImage(resized, targetWidth, targetHeight, buffer, loadedWidth, loadedHeight, bytesPerPixel);
                QORfree(buffer, 0);
                buffer = resized;
            }
            *pixels = buffer;
            *width = targetWidth;
            *height = targetHeight;
        }
    }
    if (aspect && width && height) *aspect = AspectOf(*width, *height);
    return loaded;
}

bool GetMapFromFileAtItsSize(const char* path, unsigned char** pixels, int* width, int* height, bool rgbOnly)
{
    if (!path || !pixels || !width || !height) return false;
    wxImage image;
    if (!QORImage_LoadPicture(path, image)) return false;   // the caller reports a file it cannot use
    if (!QORImage_IsMapSizeValid(image.GetWidth(), image.GetHeight())) return false;
    *pixels = CopyImageBottomUp(image, rgbOnly ? 3 : 4);
    *width = image.GetWidth();
    *height = image.GetHeight();
    return true;
}

bool SaveMapToFile(const char* path, unsigned char* pixels, int width, int height, bool withAlpha)
{
    if (!path || !pixels || width < 1 || height < 1) return false;
    QORImage_RegisterHandlers();
    wxImage image(width, height, true);
    if (!image.IsOk()) return false;
    const int bytesPerPixel = withAlpha ? 4 : 3;
    if (withAlpha) image.SetAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = withAlpha ? image.GetAlpha() : nullptr;
    for (int row = 0; row < height; ++row) {
        const unsigned char* in = pixels + size_t(height - 1 - row) * size_t(width) * size_t(bytesPerPixel);
        const size_t outPixel = size_t(row) * size_t(width);
        if (!withAlpha) {
            std::memcpy(rgb + outPixel * 3, in, size_t(width) * 3);
            continue;
        }
        unsigned char* out = rgb + outPixel * 3;
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            alpha[outPixel + size_t(x)] = in[3];
        }
    }
    return QORImage_SavePicture(path, image);
}
