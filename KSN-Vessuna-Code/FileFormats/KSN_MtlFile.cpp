// The MTL library reader and writer. Index:
//   [SECTION] Lines and option words
//   [SECTION] Reading
//   [SECTION] Writing
#include "KSN_MtlFile.h"

#include "KSN_TextFiles.h"
#include "OS.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "QORPolyMesh.h"
#include "QORString.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// ============================================================================
// [SECTION] Lines and option words
// ============================================================================

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One whole line without its end (CR, LF or CR LF); false at the end of the file.
bool ReadLine(FILE* file, std::string& line)
{
    // The caller's string is emptied first, so LoadMTLFile can pass the same one for the whole
    // file.
    line.clear();
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n') return true;
        if (c == '\r') {
            // A CR needs a look at the next character: an LF belongs to the same line end and is
            // swallowed, while anything else starts the next line and goes back to the stream.
            // Without this, a CR LF file would give an empty line after each real one.
            const int d = std::fgetc(file);
            if (d != '\n' && d != EOF) std::ungetc(d, file);
            return true;
        }
        // Zero bytes are dropped because later steps read the text through c_str(), which would
        // stop at the first of them.
        if (c != 0) line += char(c);
    }
    // A last line without a line end still counts. An empty line inside the file has already
    // returned true above, so callers must be ready for empty text.
    return !line.empty();
}

// Cuts the line at its first run of blanks: "  Kd  0.5 0.5 0.5 " gives the key "Kd" and the
// parameter "0.5 0.5 0.5". Blanks inside the parameter stay, which keeps file names with spaces
// intact. A line of blanks gives two empty strings.
void Split(const std::string& line, std::string& key, std::string& param)
{
    size_t p = 0;
    while (p < line.size() && IsBlank(line[p])) ++p;
    const size_t k = p;
    while (p < line.size() && !IsBlank(line[p])) ++p;
    key = line.substr(k, p - k);
    while (p < line.size() && IsBlank(line[p])) ++p;
    size_t e = line.size();
    while (e > p && IsBlank(line[e - 1])) --e;
    param = line.substr(p, e - p);
}

bool IsNumberWord(const std::string& word)
{
    // strtod would stop at the terminator of an empty word, and the test below would then accept
    // it as a number.
    if (word.empty()) return false;
    char* end = nullptr;
    std::strtod(word.c_str(), &end);
    // The whole word must be used up: "0.5" and "-1" pass, "2k.png" does not.
    return end && *end == '\0';
}

// How many argument words a map option takes, and whether they are numbers
// ("-o 0.5 0.5" may give one to three); unknown options take none.
struct TOption {
    const char* Name;
    int MaxArguments;
    bool Numbers;   // arguments are numbers (as many as follow, up to the most)
};
// Names are compared without regard to case. An option missing here loses just its own word in a
// map statement, and the word after it is then taken as the start of the file name.
constexpr TOption kMapOptions[] = {
    {"-blendu", 1, false}, {"-blendv", 1, false}, {"-clamp", 1, false}, {"-cc", 1, false},
    {"-bm", 1, true},      {"-boost", 1, true},   {"-mm", 2, true},     {"-o", 3, true},
    {"-s", 3, true},       {"-t", 3, true},       {"-texres", 1, true}, {"-imfchan", 1, false},
    {"-type", 1, false},
};

// The parameter without its option words. In a map statement an option also
// takes its arguments with it ("-clamp on skin.png" leaves skin.png); in
// other statements only the word beginning with '-' goes, so a negative
// number is dropped as well.
std::string StripOptions(const std::string& param, bool mapStatement)
{
    std::vector<std::string> words;
    // Offsets into param, parallel to words, so that a word can be blanked in place later.
    std::vector<size_t> starts;
    for (size_t p = 0; p < param.size();) {
        while (p < param.size() && IsBlank(param[p])) ++p;
        if (p >= param.size()) break;
        const size_t s = p;
        while (p < param.size() && !IsBlank(param[p])) ++p;
        words.push_back(param.substr(s, p - s));
        starts.push_back(s);
    }
    // Words are overwritten with the same number of spaces instead of being erased; the text keeps
    // its length and the offsets in starts stay valid.
    std::string text = param;
    for (size_t w = 0; w < words.size(); ++w) {
        if (words[w][0] != '-') {
            if (mapStatement) break;   // the file name: kept whole, blanks included
            continue;
        }
        size_t last = w;
        if (mapStatement)
            for (const TOption& option : kMapOptions)
                if (QORstrcmpi(option.Name, words[w].c_str()) == 0) {
                    // Arguments are taken while they fit: in "-o 0.5 0.5 skin.png" two numbers go,
                    // and skin.png ends the run although a third number was allowed.
                    for (int a = 0; a < option.MaxArguments && last + 1 < words.size(); ++a) {
                        const std::string& argument = words[last + 1];
                        // For a word argument, a leading '-' means the next option unless the word
                        // is a number. In "-clamp -bm 1 a.png", -clamp takes nothing and -bm is
                        // handled on its own turn.
                        const bool fits = option.Numbers ? IsNumberWord(argument)
                                                         : (argument[0] != '-' || IsNumberWord(argument));
                        if (!fits) break;
                        ++last;
                    }
                    break;
                }
        for (size_t k = w; k <= last; ++k) text.replace(starts[k], words[k].size(), words[k].size(), ' ');
        // Goes on after the arguments, so that they are not mistaken for the file name. "-bm 0.8
        // my skin.png" continues at "my", stops there and returns "my skin.png".
        w = last;
    }
    // The trimming works in place on a terminated character array, hence the copy.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    DeleteLeadingAndTrailingWhiteSpace(buffer.data());
    return buffer.data();
}

} // namespace

// ============================================================================
// [SECTION] Reading
// ============================================================================

std::string KSN_MtlLibraryPath(const char* objPath, const std::string& libraryName)
{
    const std::string obj = objPath ? objPath : "";
    const size_t slash = obj.find_last_of('/');
    // An OBJ path without a folder leaves the library name untouched, subfolder included.
    if (slash == std::string::npos) return libraryName;
    // Both separators count here, so for "/p/chair.obj" the name "mats\wood.mtl" becomes
    // "/p/wood.mtl".
    const size_t cut = libraryName.find_last_of("/\\");
    std::string file = cut == std::string::npos ? libraryName : libraryName.substr(cut + 1);
    // A name ending in a separator has no file part; the full name is used rather than the bare
    // folder.
    if (file.empty()) file = libraryName;
    return obj.substr(0, slash + 1) + file;
}

// Keeps the subfolder that KSN_MtlLibraryPath cuts off: "/p/chair.obj" with "mats\wood.mtl" gives
// "/p/mats/wood.mtl". A name starting with a slash of either kind is not joined to the OBJ's
// folder.
std::string KSN_MtlLibraryPathAsWritten(const char* objPath, const std::string& libraryName)
{
    std::string name = libraryName;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name[0] == '/') return name;
    const std::string obj = objPath ? objPath : "";
    const size_t slash = obj.find_last_of('/');
    return slash == std::string::npos ? name : obj.substr(0, slash + 1) + name;
}

// Fills in materials the mesh already has and creates none. Each newmtl selects a material by
// name, and the statements after it write to that material's channels until the next newmtl.
void LoadMTLFile(TQORPolyMesh* mesh, const char* objPath)
{
    if (!mesh || mesh->MaterialLibrary.empty()) return;
    const std::string path = KSN_MtlLibraryPath(objPath, mesh->MaterialLibrary);
    // Binary mode hands the line ends to ReadLine unchanged.
    FILE* file = TOS::OpenPlainFile(path.c_str(), "rb");
    // Exporters that keep their libraries in a subfolder name it in "mtllib";
    // without this second look every material would come in blank.
    if (!file) {
        const std::string asWritten = KSN_MtlLibraryPathAsWritten(objPath, mesh->MaterialLibrary);
        if (asWritten != path) file = TOS::OpenPlainFile(asWritten.c_str(), "rb");
    }
    if (!file) return;
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, std::fclose);

    // This must come before the first read: a mark left in place would become part of the first
    // key, and a newmtl there would not be recognised.
    KSN_SkipByteOrderMark(file);

    TQORMaterial* current = nullptr;
    std::string line, key, rawParam;
    while (ReadLine(file, line)) {
        Split(line, key, rawParam);
        if (key.empty()) continue;
        const char* k = key.c_str();
        if (QORstrcmpi(k, "newmtl") == 0) {
            const int index = mesh->FindMaterialIndex(StripOptions(rawParam, false).c_str());
            // A name the mesh does not know clears current, so its statements are skipped instead
            // of changing the previous material.
            current = index >= 0 ? KSN_MaterialFromThingy(mesh->Materials->GetItem(index)) : nullptr;
            continue;
        }
        if (!current) continue;

        static const struct {
            const char* Key;
            const char* Channel;
        } kMaps[] = {{"map_Kd", "Color"},    {"map_Bump", "Bump"}, {"map_Ks", "Specular"},
                     {"map_Ka", "Ambient"},  {"disp", "Displacement"}, {"map_d", "Transparency"}};
        bool handled = false;
        for (const auto& map : kMaps)
            if (QORstrcmpi(k, map.Key) == 0) {
                // Set even when the material lacks the channel, so a map statement never reaches
                // the number parsing below.
                handled = true;
                if (TQORMaterialChannel* channel = current->GetChannelFromName(map.Channel))
                    channel->SetMapFileName(StripOptions(rawParam, true).c_str());
            }
        if (handled) continue;

        // Words starting with '-' are gone by now: "d -halo 0.5" reads as 0.5, while "Kd -0.1 0.5
        // 0.5" keeps two numbers and fails the test for three.
        const std::string param = StripOptions(rawParam, false);
        float x, y, z;
        // A number that is not finite ("nan", "inf", 1e39 beyond float) leaves its statement unused.
        if (QORstrcmpi(k, "Ns") == 0) {
            // The file's exponent is scaled down by 100, so "Ns 50" gives a strength of 0.5. The
            // result is not clamped.
            if (std::sscanf(param.c_str(), "%f", &x) == 1 && std::isfinite(x))
                if (TQORMaterialChannel* channel = current->GetChannelFromName("Glossy")) channel->Strength = x / 100.0f;
        } else if (QORstrcmpi(k, "d") == 0) {
            if (std::sscanf(param.c_str(), "%f", &x) == 1 && std::isfinite(x))
                if (TQORMaterialChannel* channel = current->GetChannelFromName("Transparency")) {
                    // The file stores opacity and the channel stores transparency: "d 0.25"
                    // becomes 0.75. The clamp turns "d 1.5", which would give -0.5, into 0.
                    float strength = 1.0f - x;
                    channel->Strength = strength < 0.0f ? 0.0f : (strength > 1.0f ? 1.0f : strength);
                }
        } else {
            const char* channelName = QORstrcmpi(k, "Ka") == 0   ? "Ambient"
                                      : QORstrcmpi(k, "Kd") == 0 ? "Color"
                                      : QORstrcmpi(k, "Ks") == 0 ? "Specular"
                                                                 : nullptr;
            // All three numbers must be present and finite before one is stored, so a colour is
            // never half replaced.
            if (channelName && std::sscanf(param.c_str(), "%f %f %f", &x, &y, &z) == 3 && std::isfinite(x) &&
                std::isfinite(y) && std::isfinite(z))
                if (TQORMaterialChannel* channel = current->GetChannelFromName(channelName)) {
                    channel->Color[0] = x;
                    channel->Color[1] = y;
                    channel->Color[2] = z;
                }
        }
    }
}

// ============================================================================
// [SECTION] Writing
// ============================================================================

std::string KSN_ChannelMapName(TQORMaterialChannel* channel)
{
    // SaveMTLFile passes the channel lookup straight in and relies on the empty answer to leave
    // the map statement out.
    if (!channel) return "";
    if (channel->GetMapID() != 0) {
        // The cast gives null when the ID does not lead to a map binding; the name kept in the
        // channel is used then.
        auto* binding = dynamic_cast<TQORMaterialMap*>(__GetThingyFromID(channel->GetMapID()));
        if (TQORMaterialMapSource* source = binding ? binding->GetMapSource() : nullptr) return source->GetName();
    }
    // A mesh read without a project keeps only the names; they are written
    // back rather than lost.
    return channel->GetMapFileName();
}

bool SaveMTLFile(TQORPolyMesh* mesh, const char* path)
{
    if (!mesh || !path) return false;
    TOSReplacingFile replacing(path);
    FILE* file = replacing.File();
    if (!file) return false;
    for (int i = 0; i < mesh->Materials->GetItemCount(); ++i) {
        TQORMaterial* material = KSN_MaterialFromThingy(mesh->Materials->GetItem(i));
        if (!material) break;
        std::fprintf(file, "newmtl %s\n", material->GetName());
        static const char* const kColours[][2] = {{"Ka", "Ambient"}, {"Kd", "Color"}, {"Ks", "Specular"}};
        for (const auto& colour : kColours)
            if (TQORMaterialChannel* channel = material->GetChannelFromName(colour[1]))
                std::fprintf(file, "%s %.6f %.6f %.6f\n", colour[0], channel->Color[0], channel->Color[1],
                             channel->Color[2]);
        TQORMaterialChannel* transparency = material->GetChannelFromName("Transparency");
        // The reverse of the reading step: a strength of 0.75 is written as "d 0.2500". A material
        // without the channel is written as fully opaque, "d 1.0000".
        std::fprintf(file, "d %.4f\n", 1.0f - (transparency ? transparency->Strength : 0.0f));
        // These pairs mirror the table in LoadMTLFile; a key changed in one place must change in
        // the other, or saved maps will not be read back.
        static const char* const kMaps[][2] = {{"map_Kd", "Color"},    {"map_Bump", "Bump"},
                                               {"map_d", "Transparency"}, {"map_Ks", "Specular"},
                                               {"map_Ka", "Ambient"},  {"disp", "Displacement"}};
        for (const auto& map : kMaps) {
            const std::string name = KSN_ChannelMapName(material->GetChannelFromName(map[1]));
            if (!name.empty()) std::fprintf(file, "%s %s\n", map[0], name.c_str());
        }
    }
    // The result is Commit's answer, so success is not reported before this last step.
    return replacing.Commit();
}
