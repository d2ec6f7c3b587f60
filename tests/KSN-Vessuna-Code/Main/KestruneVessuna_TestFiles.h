// Files the executable tests make for the program to read: a picture, an OBJ
// of two welded parts, and a figure's actors with morph targets of their own.
#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ksn_run {

// A 24-bit BMP whose pixel (x, y), y from the top, has the colour
// colour(x, y) gives as {r, g, b}; rows padded to four bytes as the format asks.
template <class TColour>
void WriteBmpOf(const std::filesystem::path& path, int width, int height, TColour colour)
{
    auto word = [](int v) { return std::string{char(v & 255), char(v >> 8 & 255)}; };
    auto dword = [&](int v) { return word(v & 0xffff) + word(v >> 16); };
    const int row = (3 * width + 3) / 4 * 4;
    std::string bytes = "BM" + dword(54 + row * height) + dword(0) + dword(54);
    bytes += dword(40) + dword(width) + dword(height) + word(1) + word(24) + dword(0) + dword(row * height) +
             dword(2835) + dword(2835) + dword(0) + dword(0);
    // The file's rows run from the bottom up.
    for (int y = height - 1; y >= 0; --y) {
        std::string line;
        for (int x = 0; x < width; ++x) {
            const std::array<unsigned char, 3> c = colour(x, y);
            line += std::string{char(c[2]), char(c[1]), char(c[0])};
        }
        line.resize(size_t(row), '\0');
        bytes += line;
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

// A 24-bit BMP of one colour.
inline void WriteBmp(const std::filesystem::path& path, int width, int height, unsigned char r, unsigned char g,
                     unsigned char b)
{
    WriteBmpOf(path, width, height, [&](int, int) { return std::array<unsigned char, 3>{r, g, b}; });
}

// Two 4 x 4 grids of quads, "hip" (y 0 to 1) and "chest" (y 1 to 2), right
// of the ball, each with its own vertices: the chest's bottom row (vertices
// 25 to 29) stands on the hip's top row (20 to 24), and welds onto it.
inline std::filesystem::path WriteTwoParts(const std::filesystem::path& folder)
{
    const std::filesystem::path path = folder / "Parts.obj";
    std::ofstream o(path);
    for (int part = 0; part < 2; ++part)
        for (int j = 0; j <= 4; ++j)
            for (int i = 0; i <= 4; ++i) o << "v " << 2.0 + i * 0.5 << " " << part + j * 0.25 << " 0\n";
    o << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    for (int part = 0; part < 2; ++part) {
        o << "g " << (part == 0 ? "hip" : "chest") << "\n";
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const int a = part * 25 + j * 5 + i + 1;
                o << "f " << a << "/1 " << a + 1 << "/2 " << a + 6 << "/3 " << a + 5 << "/4\n";
            }
    }
    return path;
}

// The start of a figure file of two parts of `partVertices` vertices, up to
// the last target in the chest's channels: "Bulge" on the chest, and the full-body dial "FBM" on
// BODY that drives targets on the hip and the chest.
inline std::string FigureActorsWithMorphs(int partVertices)
{
    auto target = [partVertices](const char* name, const std::vector<int>& vertices, bool driven) {
        std::string t = std::string("\t\ttargetGeom ") + name + "\n\t\t\t{\n\t\t\tname " + name + "\n";
        if (driven)
            t += std::string("\t\t\tvalueOpDeltaAdd\n\t\t\t\tFigure 1\n\t\t\t\tBODY:1\n\t\t\t\t") + name +
                 "\n\t\t\tdeltaAddDelta 1.000000\n";
        t += "\t\t\tindexes " + std::to_string(vertices.size()) + "\n\t\t\tnumbDeltas " +
             std::to_string(partVertices) + "\n\t\t\tdeltas\n\t\t\t\t{\n";
        for (int v : vertices) t += "\t\t\t\td " + std::to_string(v) + " 0 0 0.2\n";
        return t + "\t\t\t\t}\n\t\t\t}\n";
    };
    return "{\nversion\n\t{\n\tnumber 4.01\n\t}\nfigureResFile :Runtime:Geometries:fig:fig.obj\n"
           "actor BODY:1\n\t{\n\tgeometryObj\n\t}\nactor hip:1\n\t{\n\tgeometryObj\n\t}\n"
           "actor chest:1\n\t{\n\tgeometryObj\n\t}\n"
           "actor BODY:1\n\t{\n\tname Body\n\tchannels\n\t\t{\n\t\tvalueParm FBM\n\t\t\t{\n\t\t\tname FBM\n"
           "\t\t\t}\n\t\t}\n\t}\n"
           "actor hip:1\n\t{\n\tname Hip\n\torigin 0 0.5 0\n\tchannels\n\t\t{\n" +
           target("FBM", {5, 6}, true) +
           "\t\t}\n\t}\nactor chest:1\n\t{\n\tname Chest\n\torigin 0 1.5 0\n\tchannels\n\t\t{\n" +
           target("Bulge", {100, 101}, false) + target("FBM", {7}, true);
}

} // namespace ksn_run
