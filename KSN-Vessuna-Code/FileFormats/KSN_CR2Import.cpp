// Importing figure files: the line parser, path conversions and the import.
//
// Index:
//   [SECTION] Numbers
//   [SECTION] Parser
//   [SECTION] Paths
//   [SECTION] Import
#include "KSN_CR2Import.h"

#include "KSN_Application.h"
#include "KSN_CR2StringRes.h"
#include "KSN_CR2_Internal.h"
#include "KSN_Interchange_Internal.h"
#include "KSN_Mesh.h"
#include "KSN_Morph.h"
#include "KSN_MorphSelectionTree.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "OS.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORString.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------------------
// [SECTION] Numbers
// ---------------------------------------------------------------------------

bool CR2_ParseIntAt(const char*& text, int& value)
{
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an ERANGE left by an earlier call
    // would make a good number fail here.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    // Text without digits leaves end at text. The INT range is checked as well because long long
    // holds more than int: 3000000000 parses without ERANGE and is still refused. On failure both
    // value and text stay as they were.
    if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = int(v);
    // Moving text past the number lets the caller read the next one from the same line, as
    // CR2_ParseDeltaLine does.
    text = end;
    return true;
}

bool CR2_ParseFloatAt(const char*& text, float& value)
{
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    // strtof accepts "nan" and "inf" and answers infinity for a number too large for float. All of
    // these are refused, so no caller stores a value that is not finite.
    if (end == text || !std::isfinite(v)) return false;
    value = v;
    text = end;
    return true;
}

// Only the start of the text has to be a number; whatever follows it is ignored, so "12 abc" gives
// 12. The pointer moved is this function's own copy. Null answers false.
bool CR2_ParseInt(const char* text, int& value) { return text && CR2_ParseIntAt(text, value); }

bool CR2_ParseFloat(const char* text, float& value) { return text && CR2_ParseFloatAt(text, value); }

// Reads "12 0.5 0 -0.25" as index 12 and the move (0.5, 0, -0.25). The reads stop at the first
// failure, and the values read before it have already been stored, so the outputs count only when
// the answer is true.
bool CR2_ParseDeltaLine(const char* text, int& index, float& x, float& y, float& z)
{
    return text && CR2_ParseIntAt(text, index) && CR2_ParseFloatAt(text, x) && CR2_ParseFloatAt(text, y) &&
           CR2_ParseFloatAt(text, z);
}

// ---------------------------------------------------------------------------
// [SECTION] Parser
// ---------------------------------------------------------------------------

TJoinFullBodyMorphsNode::TJoinFullBodyMorphsNode() : list(new TQORNewStaticList<TJoinFullBodyMorphs_MorphNode*>(1)) {}

TJoinFullBodyMorphsNode::~TJoinFullBodyMorphsNode()
{
    for (TJoinFullBodyMorphs_MorphNode* node : *list) delete node;
    delete list;
}

// A std::string must not be built from a null pointer, so null becomes the empty name.
TKSN_CR2Parser::TKSN_CR2Parser(const char* path) : path(path ? path : "") {}

namespace {

void SplitLine(const char* line, std::string& command, std::string& parameter)
{
    // Each part gets room for the whole line and its terminating zero, because either one may take
    // up nearly all of it.
    const size_t n = std::strlen(line) + 1;
    command.assign(n, '\0');
    parameter.assign(n, '\0');
    GetCommandAndParameter(line, command.data(), parameter.data());
    // Cuts the zero padding off. With it left in place, size() and comparisons such as command !=
    // "d" would see the padding and never match.
    command.resize(std::strlen(command.c_str()));
    parameter.resize(std::strlen(parameter.c_str()));
}

}  // namespace

void TKSN_CR2Parser::ConsiderLine(const char* line)
{
    // Counted before anything else, so that the error below names the line at fault.
    ++lineNumber;
    // A brace counts only when it is the whole line, which is why callers trim first.
    if (std::strcmp(line, "{") == 0) {
        ++depth;
        return;
    }
    if (std::strcmp(line, "}") == 0) {
        --depth;
        // Each block remembers the depth at its keyword, before its own "{". An actor named at
        // depth 1 opens to 2, and the "}" that returns to 1 closes it; a nested block closing from
        // 3 to 2 leaves it open.
        if (depth == actorDepth) inActor = false;
        if (depth == materialDepth) {
            inMaterial = false;
            materialName.clear();
        }
        if (depth == figureDepth) inFigure = false;
        if (depth < 0)
            throw TKSN_CR2Error(QORFormat("Cannot read \"%s\", line %ld: Error reading the CR2 file ( '}' found "
                                          "without a matching '{' )",
                                          path.c_str(), lineNumber));
        return;
    }
    std::string command, parameter;
    SplitLine(line, command, parameter);
    // The flag is set on the keyword line itself, one line before the "{". LoadCR2FileOrThrow
    // depends on this to notice the start of an actor.
    if (QORstrcmpi(command.c_str(), "actor") == 0) {
        inActor = true;
        actorName = parameter;
        actorDepth = depth;
    } else if (QORstrcmpi(command.c_str(), "figureResFile") == 0) {
        // When several such lines occur, the last one stays.
        figureResFile = parameter;
    } else if (QORstrcmpi(command.c_str(), "figure") == 0) {
        inFigure = true;
        figureDepth = depth;
    } else if (QORstrcmpi(command.c_str(), "material") == 0) {
        materialName = parameter;
        inMaterial = true;
        materialDepth = depth;
    }
}

void TKSN_CR2Parser::Rewind()
{
    // Clears only the position in the file. The mesh, the dials collected and the groups are kept
    // along with figureResFile, so a caller that needs the line count must copy it first.
    lineNumber = 0;
    depth = 0;
    actorName.clear();
    actorDepth = 0;
    inActor = false;
    figureDepth = 0;
    inFigure = false;
    materialName.clear();
    materialDepth = 0;
    inMaterial = false;
}

// ---------------------------------------------------------------------------
// [SECTION] Paths
// ---------------------------------------------------------------------------

namespace {

void Trim(std::string& text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    size_t end = text.size();
    while (end > start && blank(text[end - 1])) --end;
    // For a text of nothing but blanks start reaches the end, the second loop stops at once and
    // the result is empty.
    text = text.substr(start, end - start);
}

size_t FindIgnoringCase(const std::string& text, const char* pattern)
{
    // The offset is taken from the pointer into text, so the match may differ in case while
    // positions still apply to the original string.
    const char* at = QORstrstri(text.c_str(), pattern);
    return at ? size_t(at - text.c_str()) : std::string::npos;
}

}  // namespace

void ConvertPoserPath(std::string& path, const std::string& cr2Folder)
{
    // Quotes become blanks so that the Trim below removes them from both ends together with the
    // real blanks, while blanks inside the name survive.
    for (char& c : path)
        if (c == '"') c = ' ';
    Trim(path);
    CR2_ResolveStringRes(path);

    const size_t runtime = FindIgnoringCase(path, ":Runtime:");
    if (runtime == std::string::npos) {
        // A name without ":Runtime:" is otherwise left as it stands.
        if (QORstrcmpi(path.c_str(), "NO_MAP") == 0) path.clear();
    } else if (const size_t folderRuntime = FindIgnoringCase(cr2Folder, "runtime");
               folderRuntime != std::string::npos) {
        // The Runtime folder holding the figure holds the linked file too.
        std::string rest = path.substr(runtime);
        for (char& c : rest)
            if (c == ':') c = '/';
        // The folder is cut before the slash in front of "runtime", since rest brings its own.
        // With the figure in "/Poser/Runtime/Libraries/", the match is at 7, six characters
        // "/Poser" are kept, and ":Runtime:Geometries:a.obj" becomes
        // "/Poser/Runtime/Geometries/a.obj".
        path = cr2Folder.substr(0, folderRuntime > 0 ? folderRuntime - 1 : 0) + rest;
    } else {
        // Only the last part of the name is used: ":Runtime:Geometries:a.obj" for a figure in
        // "/home/x/" becomes "/home/x/a.obj". A ':' is certain to be found, as ":Runtime:" was
        // matched above.
        path = cr2Folder + path.substr(path.rfind(':') + 1);
    }
    Trim(path);
    // Reached by names that start with a colon but hold no ":Runtime:". The colon is blanked and
    // the second Trim takes it off, so ":Geometries:a.obj" becomes "Geometries:a.obj".
    if (!path.empty() && path[0] == ':') path[0] = ' ';
    Trim(path);
}

bool ConvertPoserPath(char* path, char* cr2Folder)
{
    if (!path) return false;
    std::string text = path;
    ConvertPoserPath(text, cr2Folder ? cr2Folder : "");
    // A text exactly as long as the buffer is refused too, because the terminating zero needs a
    // byte. The work is done on a copy, so the buffer is still intact here.
    if (text.size() >= size_t(TOS_PATH_BUFFER)) return false;
    std::memcpy(path, text.c_str(), text.size() + 1);
    return true;
}

bool MakeFileNameRuntimeRelative(std::string& path)
{
    const size_t at = FindIgnoringCase(path, "/Runtime/");
    if (at == std::string::npos) return false;
    // The slash before "Runtime" is kept so that the result starts with the ":Runtime:" that
    // ConvertPoserPath looks for: "/Poser/Runtime/Textures/a.jpg" becomes
    // ":Runtime:Textures:a.jpg".
    path = path.substr(at);
    for (char& c : path)
        if (c == '/') c = ':';
    return true;
}

bool MakeFileNameRuntimeRelative(char* path)
{
    if (!path) return false;
    std::string text = path;
    if (!MakeFileNameRuntimeRelative(text)) return false;
    std::memcpy(path, text.c_str(), text.size() + 1);   // never longer than before
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Import
// ---------------------------------------------------------------------------

namespace {

// The file's lines, trimmed, passed to the parser; the caller splits them.
class TCR2LineSource {
public:
    TCR2LineSource(FILE* file, TKSN_CR2Parser& parser) : File(file), Parser(parser) {}
    // False at the end of the file.
    bool Next(std::string& line)
    {
        if (!CR2_ReadLine(File, line)) return false;
        Trim(line);
        // Lines that ReadValueOp and ReadDeltas consume pass through here as well, so the parser's
        // depth and line number stay right whoever reads them.
        Parser.ConsiderLine(line.c_str());
        return true;
    }

private:
    FILE* File;
    TKSN_CR2Parser& Parser;
};

// The position of the actor's polygon group, or -1.
int FindPolygonGroup(TKSN_Mesh* mesh, const std::string& actorName)
{
    // The position found also indexes TCR2MorphReader::parts, which is why a number is returned
    // and not the group.
    for (int i = 0; mesh->Groups2 && i < mesh->Groups2->GetItemCount(); ++i) {
        TQORGroup2* group = mesh->Groups2->GetItemAs(i);
        if (!group) break;
        if (Morph_NamesEqual(group->GetName(), actorName.c_str())) return i;
    }
    return -1;
}

TQORMaterial* FindMaterial(TKSN_Mesh* mesh, const std::string& name)
{
    for (int i = 0; mesh->Materials && i < mesh->Materials->GetItemCount(); ++i) {
        TQORMaterial* material = KSN_MaterialFromThingy(mesh->Materials->GetItem(i));
        if (!material) break;
        if (Morph_NamesEqual(material->GetName(), name.c_str())) return material;
    }
    return nullptr;
}

bool IsBodyActor(const std::string& name)
{
    // Matches "BODY" and "BODY:1" in any case, but not a name such as "BODY2".
    return QORstrcmpi(name.c_str(), "BODY") == 0 || QORstrncmpi(name.c_str(), "BODY:", 5) == 0;
}

// State of the second pass that is not the parser's.
struct TCR2MorphReader {
    TCR2MorphReader(TKSN_CR2Parser& parser, TKSN_Mesh* mesh)
        : parser(parser), mesh(mesh), parts(ksn_interchange::PartVertices(mesh))
    {
    }
    TKSN_CR2Parser& parser;
    TKSN_Mesh* mesh;
    // The body parts' vertices as the targets number them: a group named
    // with several words has no vertex map, and its targets were out of sync.
    std::vector<ksn_interchange::TPartVertices> parts;
    // Names of the actors that have a "geomCustom" entry. Kept for the whole pass, so that a later
    // block of the same actor is skipped too.
    std::set<std::string> customGeometry;
    TKSN_TreeGroup* actorGroup = nullptr;
    // The dial that drives the target being read, owned by parser.fullBodyMorphs; null while the
    // target counts as a partial morph of its actor alone.
    TJoinFullBodyMorphsNode* fullBodyNode = nullptr;
    std::string morphName;
    float weight = 1.0f;
    int numbDeltas = 0;
    int indexes = 0;
    // Set by any target whose vertex count does not fit, and reported once more after the pass.
    bool mismatch = false;
    // Set while the rest of the open actor block is to yield no morphs; StartActor clears it.
    bool skip = false;

    void StartActor(bool importMorphs);
    void ReadValueOp(TCR2LineSource& source);
    void ReadDeltas(TCR2LineSource& source);
};

void TCR2MorphReader::StartActor(bool importMorphs)
{
    skip = false;
    actorGroup = nullptr;
    if (!importMorphs || !parser.importGroup) return;
    // An actor may have more than one block in the file. The group made for the first is reused,
    // so its morphs stay together.
    actorGroup = FindGroupFromName(mesh->MorphTree, parser.actorName.c_str());
    if (actorGroup) return;
    auto* group = new TKSN_MorphTreeGroup();
    // The name goes in as an argument because SetName takes a format; a '%' in an actor's name
    // would otherwise be read as a conversion.
    group->SetName("%s", parser.actorName.c_str());
    group->collapsed = true;
    group->SetReadOnly(true);
    // Remembered for JoinFullBodyMorphs, which puts the joined morphs there.
    if (IsBodyActor(parser.actorName)) parser.bodyGroup = group;
    parser.importGroup->LinkChild(group);
    actorGroup = group;
}

void TCR2MorphReader::ReadValueOp(TCR2LineSource& source)
{
    std::string figureLine, actorLine, dialLine;
    // The three lines after "valueOpDeltaAdd" name the figure, the actor and the dial, in that
    // order. They are taken from the source here, so the main loop never sees them as commands.
    if (!source.Next(figureLine) || !source.Next(actorLine)) return;
    if (QORstrncmpi(actorLine.c_str(), "BODY", 4) != 0) {
        fullBodyNode = nullptr;   // driven by a dial of its own actor: stays a partial morph
        return;
    }
    if (!source.Next(dialLine)) return;
    // The first target of a dial creates its entry and later ones find it, which is how partial
    // morphs from different actors end up in one list. The node stays at its address while the map
    // grows, so the raw pointer kept below remains valid.
    auto& slot = parser.fullBodyMorphs[dialLine];
    if (!slot) {
        slot = std::make_unique<TJoinFullBodyMorphsNode>();
        slot->SetName("%s", dialLine.c_str());
    }
    fullBodyNode = slot.get();
}

void TCR2MorphReader::ReadDeltas(TCR2LineSource& source)
{
    const int g = FindPolygonGroup(mesh, parser.actorName);
    // An early return here leaves the block unread. The main loop then walks over its "d" lines,
    // which match no command there, while the parser goes on tracking the braces.
    if (g < 0 || numbDeltas < 1) return;
    const ksn_interchange::TPartVertices& part = parts[size_t(g)];
    const int partCount = int(part.Vertices.size());
    // The smaller of the two counts limits the records: "indexes" 10 with "numbDeltas" 300 gives
    // room for 10.
    int count = indexes > numbDeltas ? numbDeltas : indexes;
    if (count <= 0) return;
    // Records number vertices within the body part, so they mean something only when the target
    // was made for a part with exactly this many vertices.
    if (partCount != numbDeltas) {
        OS.WarningMessage(Lang.GetText(294), morphName.c_str(), parser.actorName.c_str());
        mismatch = true;
        return;
    }

    // Owned here until it has at least one delta, so that the return for an empty target deletes
    // it.
    auto morph = std::make_unique<TKSN_Morph>(mesh->vertexCount, mesh->GetID());
    morph->SetReadOnly(true);
    morph->Strength = 0.0f;
    morph->SetName("%s", morphName.c_str());
    morph->InitializeCompressed(count);

    int stored = 0;
    std::string line, command, parameter;
    while (source.Next(line)) {
        // The parser has already counted this brace inside Next, so leaving the loop keeps the
        // depth balanced.
        if (line == "}") break;
        SplitLine(line.c_str(), command, parameter);
        if (command != "d") continue;
        int local = 0;
        float x = 0, y = 0, z = 0;
        if (!CR2_ParseDeltaLine(parameter.c_str(), local, x, y, z)) continue;
        // The first test keeps GetDelta within the count reserved above; the others keep local a
        // valid index into the part's arrays.
        if (stored >= count || local < 0 || local >= partCount) continue;
        // A vertex shared with an earlier part is left to that part, so it does not get a delta
        // from both.
        if (part.Shared[size_t(local)] != 0) continue;
        TKSN_MorphDelta* delta = morph->GetDelta(stored++);
        delta->Index = part.Vertices[size_t(local)];
        delta->Delta[0] = x;
        delta->Delta[1] = y;
        delta->Delta[2] = z;
    }
    // Skipped records leave unused places at the end. With 10 reserved and 2 skipped, the morph is
    // cut to 8.
    if (stored < count) morph->TruncateDeltaCount(stored);
    if (stored == 0) return;

    TKSN_Morph* kept = morph.release();
    // The dial's node only points to the morph, with its weight; the actor's group receives the
    // morph itself.
    if (fullBodyNode) fullBodyNode->list->Add(new TJoinFullBodyMorphs_MorphNode{weight, kept});
    kept->NotInUse("LoadCR2File");
    actorGroup->AddItem(kept);
}

void ApplyMapFile(TQORMaterialChannel* channel, const std::string& parameter, const std::string& cr2Folder)
{
    // The name goes through the setter as read and is fetched back before the conversion. The
    // converted path is then stored in the field directly. "NO_MAP" ends as an empty name.
    channel->SetMapFileName(parameter.c_str());
    std::string path = channel->GetMapFileName();
    ConvertPoserPath(path, cr2Folder);
    channel->MapFileName = path;   // already free of backslash folders
}

void ApplyMaterialLine(TQORMaterial* material, const std::string& command, const std::string& parameter,
                       const std::string& cr2Folder)
{
    const char* cmd = command.c_str();
    auto channel = [material](const char* name) { return material->GetChannelFromName(name); };
    float value = 0.0f;
    if (QORstrcmpi(cmd, "textureMap") == 0) {
        if (auto* c = channel("Color")) ApplyMapFile(c, parameter, cr2Folder);
    } else if (QORstrcmpi(cmd, "KdColor") == 0) {
        const char* text = parameter.c_str();
        float rgb[3];
        // All three numbers must parse before the colour is touched, so a broken line changes
        // nothing. A fourth value is ignored: "0.8 0.7 0.6 1" sets 0.8, 0.7, 0.6.
        if (auto* c = channel("Color"); c && CR2_ParseFloatAt(text, rgb[0]) && CR2_ParseFloatAt(text, rgb[1]) &&
                                        CR2_ParseFloatAt(text, rgb[2]))
            std::memcpy(c->Color, rgb, sizeof rgb);
    } else if (QORstrcmpi(cmd, "bumpMap") == 0) {
        if (auto* c = channel("Bump")) ApplyMapFile(c, parameter, cr2Folder);
    } else if (QORstrcmpi(cmd, "bumpStrength") == 0) {
        if (auto* c = channel("Bump"); c && CR2_ParseFloat(parameter.c_str(), value)) c->Strength = value;
    } else if (QORstrcmpi(cmd, "reflectionMap") == 0) {
        if (auto* c = channel("Reflection")) ApplyMapFile(c, parameter, cr2Folder);
    } else if (QORstrcmpi(cmd, "transparencyMap") == 0) {
        if (auto* c = channel("Transparency")) ApplyMapFile(c, parameter, cr2Folder);
    } else if (QORstrcmpi(cmd, "tMax") == 0) {
        if (auto* c = channel("Transparency"); c && CR2_ParseFloat(parameter.c_str(), value)) c->Strength = value;
    }
}

std::string ExtensionOf(const std::string& path)
{
    return GetExtensionFromFileName(path.c_str());
}

// Finds the linked OBJ on disk or through the search paths; path becomes the one found.
bool LocateObj(std::string& path)
{
    if (TOS::FileExists(path.c_str())) return true;
    if (!App || path.size() >= size_t(TOS_PATH_BUFFER)) return false;
    // LocateFile puts its answer into the same buffer, so it gets the full path size and not just
    // the length of the name.
    std::vector<char> buffer(size_t(TOS_PATH_BUFFER), '\0');
    std::memcpy(buffer.data(), path.c_str(), path.size() + 1);
    if (!App->LocateFile(buffer.data())) return false;
    path = buffer.data();
    return true;
}

// The whole import of one file into object; throws TKSN_CR2Error for
// unbalanced braces, which the caller reports.
bool LoadCR2FileOrThrow(TKSN_Project* project, const char* path, TKSN_Object* object)
{
    TKSN_CR2Parser parser(path);
    // The deleter closes the file on each return below and when an exception passes through.
    std::unique_ptr<FILE, int (*)(FILE*)> file(TOS::OpenPlainFile(path, "rb"), std::fclose);
    if (!file) {
        OS.WarningMessage("Error opening the file %s", path);
        return false;
    }
    CR2_RewindToFirstLine(file.get());
    std::string line;
    while (CR2_ReadLine(file.get(), line)) {
        Trim(line);
        parser.ConsiderLine(line.c_str());
    }
    // Only a positive depth can arrive here, as ConsiderLine throws as soon as it falls below
    // zero.
    if (parser.depth != 0)
        throw TKSN_CR2Error(QORFormat("Cannot read \"%s\", line %ld: the file ends inside a block (a \"{\" "
                                     "without its \"}\")",
                                     path, parser.lineNumber));

    // Saved now because Rewind sets the count back to 0, and the empty-file message needs it.
    const long lines = parser.lineNumber;
    CR2_RewindToFirstLine(file.get());
    parser.Rewind();
    const std::string cr2Path = path;
    const size_t slash = cr2Path.rfind('/');
    // The trailing slash is kept, as ConvertPoserPath appends file names straight to the folder. A
    // bare file name gives an empty folder.
    const std::string cr2Folder = slash == std::string::npos ? std::string() : cr2Path.substr(0, slash + 1);
    const std::string cr2Name = slash == std::string::npos ? cr2Path : cr2Path.substr(slash + 1);

    // Without a geometry line the type check below would name a '' file;
    // the user is told what the file lacks instead.
    if (parser.figureResFile.empty()) {
        if (lines == 0)
            OS.WarningMessage("Cannot import \"%s\": the file is empty", path);
        else
            OS.WarningMessage("Cannot import \"%s\": it names no figure geometry (no \"figureResFile\" line)", path);
        return false;
    }
    std::string objPath = parser.figureResFile;
    ConvertPoserPath(objPath, cr2Folder);
    // Taken from the converted path, where quotes and blanks are gone; a closing quote would
    // otherwise spoil the comparison.
    const std::string extension = ExtensionOf(objPath);
    if (QORstrcmpi(extension.c_str(), "OBZ") == 0) {
        OS.WarningMessage("Only CR2 files linked to UNCOMPRESSED OBJ files are supported. This one links to a "
                          "compressed OBJ file (OBZ)");
        return false;
    }
    if (QORstrcmpi(extension.c_str(), "OBJ") != 0) {
        OS.WarningMessage("Only CR2 files linked to OBJ files are supported. This one links to a '%s' file",
                          extension.c_str());
        return false;
    }
    if (!LocateObj(objPath)) return false;
    if (!project->LoadObject(objPath.c_str(), object, true)) return false;
    object->OBJFileName = objPath;
    TKSN_Mesh* mesh = object->Mesh.get();
    if (!mesh) return false;
    parser.mesh = mesh;

    const bool importMorphs = project->ImportMorphs;
    if (importMorphs) {
        auto* group = new TKSN_MorphTreeGroup();
        group->SetName("%s", cr2Name.c_str());
        group->SetReadOnly(true);
        group->collapsed = true;
        // Linked before it has any content, so StartActor finds its actor groups by searching the
        // mesh's tree.
        mesh->MorphTree->LinkChild(group);
        parser.importGroup = group;
    }
    mesh->ResolveGroupVertexMaps();

    TCR2LineSource source(file.get(), parser);
    TCR2MorphReader reader(parser, mesh);
    TQORMaterial* material = nullptr;
    std::string command, parameter;
    for (;;) {
        // Must be read before Next, which updates inActor. Closed before and open after means that
        // this line has just opened the actor.
        const bool actorWasOpen = parser.inActor;
        if (!source.Next(line)) break;
        SplitLine(line.c_str(), command, parameter);
        const char* cmd = command.c_str();

        if (parser.inActor) {
            if (!actorWasOpen && QORstrcmpi(cmd, "actor") == 0) reader.StartActor(importMorphs);
            if (QORstrcmpi(cmd, "geomCustom") == 0) {
                reader.customGeometry.insert(parser.actorName);
                reader.skip = true;
            }
            // Catches a later block of an actor whose "geomCustom" came in an earlier one.
            if (QORstrcmpi(cmd, "name") == 0 && reader.customGeometry.count(parser.actorName)) reader.skip = true;
            if (!reader.skip && importMorphs && reader.actorGroup) {
                int count = 0;
                float value = 0.0f;
                if (QORstrcmpi(cmd, "targetGeom") == 0) {
                    reader.morphName = parameter;
                    // Dial and weight belong to one target. Without the reset, a target lacking
                    // its own "valueOpDeltaAdd" would join the dial of the one before it.
                    reader.fullBodyNode = nullptr;
                    reader.weight = 1.0f;
                } else if (QORstrcmpi(cmd, "valueOpDeltaAdd") == 0) {
                    reader.ReadValueOp(source);
                } else if (QORstrcmpi(cmd, "deltaAddDelta") == 0) {
                    // A weight that is no finite number is ignored.
                    if (reader.fullBodyNode && CR2_ParseFloat(parameter.c_str(), value)) reader.weight = value;
                } else if (QORstrcmpi(cmd, "numbDeltas") == 0) {
                    // A count beyond 32 bits makes the block malformed: it is skipped.
                    reader.numbDeltas = CR2_ParseInt(parameter.c_str(), count) ? count : 0;
                } else if (QORstrcmpi(cmd, "indexes") == 0) {
                    reader.indexes = CR2_ParseInt(parameter.c_str(), count) ? count : 0;
                } else if (QORstrcmpi(cmd, "deltas") == 0) {
                    // Uses the name, dial, weight and counts gathered so far, so those entries
                    // have to stand before "deltas" in the block.
                    reader.ReadDeltas(source);
                }
            }
        }
        if (parser.inFigure) {
            // Depth 2 is directly inside the figure block: one brace for the file, one for the
            // figure. A name the mesh does not have gives null, and that block's entries are
            // passed over.
            if (parser.depth == 2 && QORstrcmpi(cmd, "material") == 0) material = FindMaterial(mesh, parameter);
            if (parser.inMaterial && material) ApplyMaterialLine(material, command, parameter, cr2Folder);
        }
    }

    if (reader.mismatch) OS.WarningMessage("%s", Lang.GetText(380));
    mesh->AfterRawBuild();
    // The maps are bound by the import's set-up that follows
    // (SetupMeshAfterImport); binding them here as well asked the user twice
    // about every missing picture.
    object->FileName = cr2Path;
    // Has to precede the removal of empty groups: the join deletes the partial morphs, which can
    // empty an actor's group, and it may still put morphs into the body group.
    JoinFullBodyMorphs(&parser, mesh);
    if (parser.importGroup) {
        for (TKSN_TreeGroup* group = parser.importGroup->GetChild(); group;) {
            // Fetched first, because the group may be deleted before the loop moves on.
            TKSN_TreeGroup* following = group->GetNext();
            if (!group->items || group->items->Count() == 0) {
                group->Unlink();
                delete group;
            }
            group = following;
        }
    }
    file.reset();
    object->SetName("%s", cr2Name.c_str());
    if (!reader.customGeometry.empty()) OS.WarningMessage(Lang.GetText(409), int(reader.customGeometry.size()));
    return true;
}

}  // namespace

bool TKSN_Project::LoadCR2File(const char* path, TKSN_Object* object)
{
    if (!path || !object) return false;
    try {
        return LoadCR2FileOrThrow(this, path, object);
    } catch (const std::exception& error) {
        // Malformed files (and a morph that cannot be fetched back) end the
        // import with their message; the caller deletes the half-built object.
        OS.WarningMessage("%s", error.what());
        return false;
    }
}

void TKSN_Project::ImportCR2File(const char* path)
{
    if (!path) return;
    auto object = std::make_unique<TKSN_Object>();
    if (App && App->DocumentSearchPaths) {
        App->DocumentSearchPaths->AddPathFromFileName(path, false);
        if (const char* runtime = std::strstr(path, "/Runtime/")) {
            // Ends with the slash after "Runtime": "/Poser/Runtime/Libraries/a.cr2" adds
            // "/Poser/Runtime/", where the linked geometry and pictures can be found.
            const std::string folder(path, size_t(runtime - path) + std::strlen("/Runtime/"));
            App->DocumentSearchPaths->AddPath(folder.c_str(), true);
        }
    }
    // A failed import returns with the object still owned here, so it is deleted and the project's
    // list never sees it.
    if (!LoadCR2File(path, object.get())) return;
    TKSN_Object* added = object.release();
    Objects->AddItem(added);
    // The two set-up calls below are not given the object, so it is added and made current before
    // them.
    SetCurrentObject(added);
    SetupMeshAfterImport(true);
    SetupAfterLoad();
}
