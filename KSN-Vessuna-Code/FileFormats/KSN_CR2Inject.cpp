// Rewriting figure files with injected morphs.
//
// Index:
//   [SECTION] Blocks written into the tree
//   [SECTION] Linking and injecting
//   [SECTION] Materials
//   [SECTION] The rewrite
#include "KSN_CR2Inject.h"

#include "KSN_Application.h"
#include "KSN_CR2Import.h"
#include "KSN_CR2StringRes.h"
#include "KSN_CR2_Internal.h"
#include "KSN_Interchange_Internal.h"
#include "KSN_Mesh.h"
#include "KSN_ObjWriter.h"
#include "KSN_Object.h"
#include "KSN_Morph.h"
#include "KSN_Project.h"
#include "OS.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORString.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

std::string gFigureName;
std::string gBodyName;

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Blocks written into the tree
// ---------------------------------------------------------------------------

// name ... interpStyleLocked: the entries a dial and a target share, with their limits.
void AddDialEntries(TQORCR2TreeNode* node, const char* name, const char* min, const char* max, const char* tracking)
{
    node->braced = true;
    node->AppendChild("name", name);
    node->AppendChild("initValue", "0");
    node->AppendChild("hidden", "0");
    node->AppendChild("forceLimits", "4");
    node->AppendChild("min", min);
    node->AppendChild("max", max);
    node->AppendChild("trackingScale", tracking);
    TQORCR2TreeNode* keys = node->AppendChild("keys", "");
    keys->braced = true;
    keys->AppendChild("static", "0");
    keys->AppendChild("k", "0 0");
    node->AppendChild("interpStyleLocked", "0");
}

float LengthSquared(const float* d) { return d[0] * d[0] + d[1] * d[1] + d[2] * d[2]; }

// A name line as the reader would have made it (first word, then the rest),
// so that the output reads back to the same tree: "Figure 1" is written
// without a trailing blank, a one-word name with one. The cut takes the one
// blank the printer puts back and nothing more: the line must name the dial
// byte for byte, and "Big  Nose" written as "Big Nose" named a dial that
// BODY does not have.
void AppendLine(TQORCR2TreeNode* parent, const std::string& text)
{
    const size_t blank = text.find(' ');
    if (blank == std::string::npos)
        parent->AppendChild(text.c_str(), "");
    else
        parent->AppendChild(text.substr(0, blank).c_str(), text.substr(blank + 1).c_str());
}

// The delta of the part's local vertex when it moves; null when it does not,
// or when the part names a vertex the morph does not have (a vertex list
// gone stale), which is neither counted nor written.
const float* MovedDelta(const std::vector<int>& vertices, const float* deltas, int vertexCount, size_t local)
{
    const int v = vertices[local];
    if (v < 0 || v >= vertexCount) return nullptr;
    const float* d = deltas + 3 * size_t(v);
    return LengthSquared(d) > 1e-30f * 1e-30f ? d : nullptr;
}

void FillTarget(TQORCR2TreeNode* target, const char* name, const std::vector<int>& vertices, const float* deltas,
                int vertexCount, int moved)
{
    AddDialEntries(target, name, "-100000", "100000", "0.0196772");
    target->AppendChild("valueOpDeltaAdd", "");
    AppendLine(target, gFigureName);
    AppendLine(target, gBodyName);
    AppendLine(target, name);
    target->AppendChild("deltaAddDelta", "1.0");
    target->AppendChild("indexes", QORFormat("%d", moved).c_str());
    target->AppendChild("numbDeltas", QORFormat("%d", int(vertices.size())).c_str());
    TQORCR2TreeNode* block = target->AppendChild("deltas", "");
    block->braced = true;
    for (size_t local = 0; local < vertices.size(); ++local) {
        const float* d = MovedDelta(vertices, deltas, vertexCount, local);
        if (!d) continue;
        block->AppendChild("d", QORFormat("%d %.8f %.8f %.8f", int(local), d[0], d[1], d[2]).c_str());
    }
}

// Moved local vertices of the part in the morph's dense deltas.
int CountMoved(const std::vector<int>& vertices, const float* deltas, int vertexCount)
{
    int moved = 0;
    for (size_t local = 0; local < vertices.size(); ++local)
        moved += MovedDelta(vertices, deltas, vertexCount, local) ? 1 : 0;
    return moved;
}

bool AddBodyDial(TQORCR2TreeNode* root, const char* name)
{
    TQORCR2TreeNode* first = root->Find("actor", "body:3", true);
    if (!first) {
        OS.WarningMessage(Lang.GetText(1029), 1);
        OS.Message("Cannot find the body node! (2)");
        return false;
    }
    TQORCR2TreeNode* second = first->FindNext("actor", "body:3", true);
    if (!second) {
        OS.Message("Cannot find the body node! (2)");
        return false;
    }
    TQORCR2TreeNode* channels = second->Find("Channels", nullptr, false);
    if (!channels) {
        OS.Message("Cannot find the channels node!");
        return false;
    }
    // A figure written by us before, read back or rewritten over itself,
    // already has the dial: its targets are refilled in place and name it,
    // and a second dial of that name beside it left the figure with two
    // channels the targets cannot tell apart, one more at every writing.
    for (TQORCR2TreeNode* entry = channels->GetChild(); entry; entry = entry->GetNext())
        if (QORstrcmpi(entry->GetCommand(), "valueParm") == 0 && std::strcmp(entry->GetParameter(), name) == 0)
            return true;
    channels->braced = true;
    AddDialEntries(channels->InsertFirstChild("valueParm", name), name, "-10000", "10000", "0.02");
    return true;
}

// The morph's moves together with those of the figure's own morphs of the
// same name (read from the figure file, read-only): one dial drives them all,
// so the shape shown holds their sum. Empty when the figure has no such morph.
std::vector<float> WithFiguresOwnMoves(TKSN_Mesh* mesh, TKSN_Morph* morph, const float* deltas, int vertexCount)
{
    std::vector<float> sum;
    std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(mesh->GetMorphList());
    for (int m = 0; morphs && deltas && m < morphs->Count(); ++m) {
        TKSN_Morph* read = (*morphs)[m];
        if (!read || read == morph || !read->readOnly || read == mesh->BaseVerticesMorph ||
            read == mesh->TempMorph || std::strcmp(read->GetName(), morph->GetName()) != 0)
            continue;
        if (sum.empty()) sum.assign(deltas, deltas + 3 * size_t(vertexCount));
        mesh->BeginUsingMorph(read);
        int vertex = 0;
        float* delta = nullptr;
        for (bool more = read->GetFirstDelta(&vertex, &delta); more; more = read->GetNextDelta(&vertex, &delta))
            if (vertex >= 0 && vertex < vertexCount)
                for (int k = 0; k < 3; ++k) sum[3 * size_t(vertex) + size_t(k)] += delta[k];
        mesh->EndUsingMorph(read);
    }
    // The figure's morph may move one copy of a welded seam vertex and not
    // the other; the welded figure shows both where the weld's representative
    // stands, and so must the target, or the seam opens in the figure.
    if (mesh->Welded && mesh->VertexInfo)
        for (int j = 0; !sum.empty() && j < vertexCount && j < mesh->vertexCount; ++j) {
            const int master = mesh->VertexInfo[j].WeldMaster;
            if (master == j || master < 0 || master >= vertexCount) continue;
            for (size_t k = 0; k < 3; ++k) sum[3 * size_t(j) + k] = sum[3 * size_t(master) + k];
        }
    return sum;
}

bool InjectMorph(TKSN_Mesh* mesh, TKSN_Morph* morph)
{
    const bool wasCompressed = morph->IsCompressed();
    mesh->BeginUsingMorph(morph);
    if (wasCompressed) morph->Expand();
    const float* own = morph->GetPointerToExpandedArray();
    const int vertexCount = morph->GetVCount();
    // A target the figure already has is refilled in place. Read back with
    // the figure, it became a morph of the same name beside the object's own
    // (the object's "Default Morph" always meets the figure's), and a target
    // refilled from the object's morph alone lost every move made before the
    // figure was read wherever the object's morph moved too.
    // Once one part refills a target, every part takes the sum: a welded
    // seam vertex's copy in a part without that target shows the sum too,
    // and was written with the morph's own move alone, opening the seam.
    std::vector<float> both;
    // A group named with several words has no vertex map of its own; its
    // part is numbered over its own polygons' vertices, or its moves were lost.
    const std::vector<ksn_interchange::TPartVertices> parts = ksn_interchange::PartVertices(mesh);
    for (size_t i = 0; own && i < parts.size(); ++i) {
        auto* actor = static_cast<TQORCR2TreeNode*>(mesh->Groups2->GetItemAs(int(i))->Pointer);
        TQORCR2TreeNode* channels = actor ? actor->Find("Channels", nullptr, false) : nullptr;
        if (parts[i].Vertices.empty() || !channels || !channels->Find("targetGeom", morph->GetName(), false))
            continue;
        both = WithFiguresOwnMoves(mesh, morph, own, vertexCount);
        break;
    }
    for (size_t i = 0; own && i < parts.size(); ++i) {
        TQORGroup2* group = mesh->Groups2->GetItemAs(int(i));
        const std::vector<int>& vertices = parts[i].Vertices;
        auto* actor = static_cast<TQORCR2TreeNode*>(group->Pointer);
        if (!actor || vertices.empty()) continue;
        TQORCR2TreeNode* channels = actor->Find("Channels", nullptr, false);
        if (!channels) continue;
        TQORCR2TreeNode* target = channels->Find("targetGeom", morph->GetName(), false);
        const float* deltas = !both.empty() ? both.data() : own;
        const int moved = CountMoved(vertices, deltas, vertexCount);
        if (moved == 0) continue;
        if (target) {
            target->Empty();
        } else {
            channels->braced = true;
            target = channels->InsertFirstChild("targetGeom", morph->GetName());
        }
        FillTarget(target, morph->GetName(), vertices, deltas, vertexCount, moved);
    }
    if (wasCompressed) morph->Compress();
    mesh->EndUsingMorph(morph);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Linking and injecting
// ---------------------------------------------------------------------------

void CR2_ClearActorLinks(TKSN_Mesh* mesh)
{
    for (int i = 0; mesh && mesh->Groups2 && i < mesh->Groups2->GetItemCount(); ++i)
        if (TQORGroup2* group = mesh->Groups2->GetItemAs(i)) group->Pointer = nullptr;
}

bool InjectMorphsIntoCR2Tree_OnVisit(TKSN_TreeGroup* group, int, void* userData)
{
    auto* root = static_cast<TQORCR2TreeNode*>(userData);
    TKSN_Mesh* mesh = Project ? Project->GetPolyMesh() : nullptr;
    if (!mesh) return false;
    if (group->IsReadOnly() || group->hidden) return true;
    for (int i = 0; group->items && i < group->items->Count(); ++i) {
        auto* morph = dynamic_cast<TKSN_Morph*>((*group->items)[i]);
        if (!ksn_interchange::IsUsersMorph(mesh, morph)) continue;
        // Each target names its dial on a line of its own, and a line that
        // begins with a brace opens or closes a block for the readers of the
        // file: the figure written so could not be read again.
        if (const char first = morph->GetName()[0]; first == '{' || first == '}') {
            OS.WarningMessage("The morph \"%s\" was not written into the figure: a name that begins with a brace "
                              "cannot stand on a line of its own in a CR2 file.",
                              morph->GetName());
            continue;
        }
        if (Project->CR2SetupFullBodyMorphs && !AddBodyDial(root, morph->GetName())) return false;
        InjectMorph(mesh, morph);
    }
    return true;
}

void InjectMorphsIntoCR2Tree(TKSN_Mesh* mesh, TQORCR2TreeNode* root)
{
    if (!mesh || !root) return;
    TQORCR2TreeNode* first = root->Find("actor", nullptr, false);
    if (!first) return;
    TQORCR2TreeNode* second = first->FindNext("actor", first->GetParameter(), false);
    if (!second) return;
    for (TQORCR2TreeNode* actor = second; actor; actor = actor->FindNext("actor", nullptr, false))
        if (TQORGroup2* group = CR2_FindGroup(mesh, actor->GetParameter())) group->Pointer = actor;

    TQORCR2TreeNode* figure = root->Find("figure", nullptr, false);
    if (!figure) {
        OS.WarningMessage("%s", Lang.GetText(1030));
        return;
    }
    if (TQORCR2TreeNode* name = figure->Find("name", nullptr, false)) {
        gFigureName = name->GetParameter();
        CR2_ResolveStringRes(gFigureName);
    }
    if (TQORCR2TreeNode* body = figure->Find("root", nullptr, false)) {
        gBodyName = body->GetParameter();
        CR2_ResolveStringRes(gBodyName);
    }
    // Without a root entry each target named no actor: its line stood empty,
    // so the targets read back as morphs of their parts alone, and a reader
    // that skips empty lines took the dial's name for the actor. They are
    // slaved to the dial on BODY, which is where the dial goes.
    if (gBodyName.empty())
        if (TQORCR2TreeNode* body = root->Find("actor", "body:3", true)) gBodyName = body->GetParameter();
    TKSN_TreeGroup::Traverse(mesh->MorphTree, 0, InjectMorphsIntoCR2Tree_OnVisit, root, false);
}

// ---------------------------------------------------------------------------
// [SECTION] Materials
// ---------------------------------------------------------------------------

std::string CR2_PathForFigure(const std::string& path, const char* figurePath)
{
    std::string poser = path;
    if (!MakeFileNameRuntimeRelative(poser) || !figurePath) return poser;
    const std::string figure = figurePath;
    const size_t slash = figure.rfind('/');
    std::string back = poser;
    ConvertPoserPath(back, slash == std::string::npos ? std::string() : figure.substr(0, slash + 1));
    return back == path ? poser : path;
}

bool ProcessMapForMaterial(TQORMaterial* material, const char* channelName, const char* mapKey,
                           TQORCR2TreeNode* materialEntry, const char* figurePath)
{
    TQORMaterialChannel* channel = material ? material->GetChannelFromName(channelName) : nullptr;
    if (!channel || !materialEntry) return false;
    if (TQORCR2TreeNode* entry = materialEntry->Find(mapKey, nullptr, false)) {
        std::string file = channel->GetMapFileName();
        if (!file.empty()) {
            file = CR2_PathForFigure(file, figurePath);
            entry->SetParameter(("\"" + file + "\"").c_str());
            TQORCR2TreeNode* next = entry->GetNext();
            if (!next || QORstrcmpi(next->GetCommand(), "0") != 0 || QORstrcmpi(next->GetParameter(), "0") != 0)
                entry->LinkNext(new TQORCR2TreeNode("0", "0"));
        } else {
            entry->SetParameter("NO_MAP");
        }
    }
    if (QORstrcmpi(channelName, "Color") == 0) {
        if (TQORCR2TreeNode* color = materialEntry->Find("KdColor", nullptr, false))
            color->SetParameter(
                QORFormat("%.4f %.4f %.4f 1.0", channel->Color[0], channel->Color[1], channel->Color[2]).c_str());
        if (channel->GetMapID() != 0)
            if (TQORCR2TreeNode* texture = materialEntry->Find("TextureColor", nullptr, false))
                texture->SetParameter("1 1 1 1");
    } else if (QORstrcmpi(channelName, "Bump") == 0) {
        if (TQORCR2TreeNode* strength = materialEntry->Find("bumpStrength", nullptr, false))
            strength->SetParameter(QORFormat("%.8f", channel->Strength).c_str());
    } else if (QORstrcmpi(channelName, "Transparency") == 0) {
        if (TQORCR2TreeNode* tMin = materialEntry->Find("tMin", nullptr, false)) {
            const std::string text = QORFormat("%.8f", channel->Strength);
            tMin->SetParameter(text.c_str());
            if (TQORCR2TreeNode* tMax = materialEntry->Find("tMax", nullptr, false)) tMax->SetParameter(text.c_str());
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] The rewrite
// ---------------------------------------------------------------------------

namespace {

TQORMaterial* FindMaterial(TKSN_Mesh* mesh, const char* name)
{
    for (int i = 0; mesh->Materials && i < mesh->Materials->GetItemCount(); ++i) {
        TQORMaterial* material = KSN_MaterialFromThingy(mesh->Materials->GetItem(i));
        if (!material) break;
        if (Morph_NamesEqual(material->GetName(), name)) return material;
    }
    return nullptr;
}

void WriteMaterials(TKSN_Mesh* mesh, TQORCR2TreeNode* root, const char* figurePath)
{
    TQORCR2TreeNode* figure = root->Find("figure", nullptr, false);
    if (!figure) return;
    for (TQORCR2TreeNode* entry = figure->GetChild(); entry; entry = entry->GetNext()) {
        if (QORstrcmpi(entry->GetCommand(), "material") != 0) continue;
        TQORMaterial* material = FindMaterial(mesh, entry->GetParameter());
        if (!material) {
            OS.WarningMessage(Lang.GetText(1034), entry->GetParameter());
            continue;
        }
        ProcessMapForMaterial(material, "Color", "textureMap", entry, figurePath);
        ProcessMapForMaterial(material, "Bump", "bumpMap", entry, figurePath);
        ProcessMapForMaterial(material, "Transparency", "transparencyMap", entry, figurePath);
    }
}

// Asks for the new OBJ's name and writes it; false when the user cancelled
// or the OBJ could not be written.
bool WriteNewObj(TKSN_Project* project, TKSN_Mesh* mesh, TQORCR2TreeNode* root, const char* figurePath)
{
    OS.Message("Please choose a file name (and location) for the newly created OBJ file.");
    std::vector<char> path(size_t(TOS_PATH_BUFFER), '\0');
    std::vector<char> folder(size_t(TOS_PATH_BUFFER), '\0');
    if (App) std::snprintf(folder.data(), folder.size(), "%s", App->exportPath);
    if (!OS.ExecuteSaveFileDialog(path.data(), folder.data(), "Object Files", "OBJ", "", true)) {
        OS.WarningMessage("%s", Lang.GetText(1033));
        return false;
    }
    if (App) std::snprintf(App->exportPath, sizeof App->exportPath, "%s", folder.data());
    mesh->UpdateWeldedMorph(mesh->TempMorph);
    const bool ignoring = mesh->IgnoreWelding;
    mesh->IgnoreWelding = true;   // the new OBJ keeps the figure's own vertex numbering
    // The writer reports a file it cannot write itself. A figure pointed at
    // a missing or cut OBJ would not load, so then no figure is written.
    const bool written = ExportObjectFile(mesh, path.data(), false, true, project->UseInternalNameforGroups);
    mesh->IgnoreWelding = ignoring;
    if (!written) return false;

    const std::string linked = CR2_PathForFigure(path.data(), figurePath);
    for (TQORCR2TreeNode* entry = root->GetChild(); entry; entry = entry->GetNext())
        if (QORstrcmpi(entry->GetCommand(), "figureResFile") == 0) entry->SetParameter(linked.c_str());
    return true;
}

std::string FolderOf(const char* path)
{
    const std::string text = path;
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

// The figure keeps its geometry line, unless the written figure would look
// for the OBJ somewhere else than the source does: a ":Runtime:" name is
// looked for in the Runtime folder that holds the figure, or beside a figure
// outside any, so a figure written outside one lost its OBJ and the next
// session had to be told where it is. There the OBJ is named as a new OBJ
// would be.
void KeepGeometryFound(TQORCR2TreeNode* root, const char* sourcePath, const char* outputPath)
{
    const std::string sourceFolder = FolderOf(sourcePath), outputFolder = FolderOf(outputPath);
    for (TQORCR2TreeNode* entry = root->GetChild(); entry; entry = entry->GetNext()) {
        if (QORstrcmpi(entry->GetCommand(), "figureResFile") != 0) continue;
        std::string fromSource = entry->GetParameter(), fromOutput = entry->GetParameter();
        ConvertPoserPath(fromSource, sourceFolder);
        ConvertPoserPath(fromOutput, outputFolder);
        if (fromSource == fromOutput || !TOS::FileExists(fromSource.c_str())) continue;
        entry->SetParameter(CR2_PathForFigure(fromSource, outputPath).c_str());
    }
}

std::string ThumbnailPathFor(const char* outputPath)
{
    std::vector<char> buffer(std::strlen(outputPath) + 1);
    std::memcpy(buffer.data(), outputPath, buffer.size());
    RemoveExtensionFromFileName(buffer.data());
    return std::string(buffer.data()) + ".rsr";
}

// Deletes the half-written file unless it was handed over.
struct TPartFile {
    std::string path;
    FILE* file = nullptr;
    ~TPartFile()
    {
        if (file) std::fclose(file);
        if (!path.empty()) std::remove(path.c_str());
    }
};

}  // namespace

namespace {

void InjectMorphsIntoCR2FileOrThrow(TKSN_Project* project, const char* sourcePath, const char* outputPath);

}  // namespace

void TKSN_Project::InjectMorphsIntoCR2File(const char* sourcePath, const char* outputPath)
{
    try {
        InjectMorphsIntoCR2FileOrThrow(this, sourcePath, outputPath);
    } catch (const std::exception& error) {
        // Nothing is written: the part file goes with the unwinding.
        OS.WarningMessage("%s", error.what());
    }
}

namespace {

void InjectMorphsIntoCR2FileOrThrow(TKSN_Project* project, const char* sourcePath, const char* outputPath)
{
    TKSN_Mesh* mesh = project->GetPolyMesh();
    if (!mesh || !sourcePath || !outputPath) return;
    gFigureName.clear();
    gBodyName.clear();
    CR2_ClearActorLinks(mesh);
    struct TLinkGuard {
        TKSN_Mesh* mesh;
        ~TLinkGuard() { CR2_ClearActorLinks(mesh); }
    } linkGuard{mesh};

    // The output is written beside its final name and takes that name only
    // when it is complete, so a failure never leaves a cut figure behind;
    // through a link, beside the file the link names, which it replaces.
    const std::string target = TOS::ReplacementTarget(outputPath);
    TPartFile part;
    part.file = std::fopen((target + ".part").c_str(), "wb");
    if (!part.file) {
        OS.WarningMessage(Lang.GetText(1020), outputPath);
        return;
    }
    part.path = target + ".part";

    project->UpdateAllChannelMapFileNames();
    if (!TOS::FileExists(sourcePath)) {
        OS.WarningMessage(Lang.GetText(1021), sourcePath);
        return;
    }
    std::unique_ptr<TQORCR2TreeNode> tree(ImportCR2Tree(sourcePath, true));
    if (!tree) return;

    if (mesh->Welded && (project->ExportMorphs || project->CR2SaveNewOBJ)) {
        // A welded figure is sculpted through the weld's representatives; the
        // other body part's copy of a seam vertex takes the same delta here,
        // or the parts would come apart along their seams in the figure's
        // targets and in the new OBJ, which numbers its vertices unwelded.
        std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(mesh->GetMorphList());
        for (TKSN_Morph* morph : *morphs)
            if (ksn_interchange::IsUsersMorph(mesh, morph)) mesh->UpdateWeldedMorph(morph);
        if (project->CR2SaveNewOBJ)
            if (TKSN_Object* object = project->GetCurrentObject()) object->ResolveVertices(true);
    }
    if (project->CR2SaveNewOBJ) {
        if (!WriteNewObj(project, mesh, tree.get(), outputPath)) return;
    } else {
        KeepGeometryFound(tree.get(), sourcePath, outputPath);
    }
    if (project->ExportMorphs) InjectMorphsIntoCR2Tree(mesh, tree.get());
    if (project->CR2AutoRig) project->AutoRigCR2File(mesh, tree.get());
    WriteMaterials(mesh, tree.get(), outputPath);

    bool written = tree->PrintTree(part.file, tree->GetChild(), 0);
    written = std::fclose(part.file) == 0 && written;
    part.file = nullptr;
    if (!written || std::rename(part.path.c_str(), target.c_str()) != 0) {
        OS.WarningMessage(Lang.GetText(1020), outputPath);
        return;
    }
    part.path.clear();

    const std::string thumbnail = QORFormat("%sData%cVexmark.rsr", OS.GetMainPath(), '/');
    TOS::OS_CopyFile(ThumbnailPathFor(outputPath).c_str(), thumbnail.c_str());
}

}  // namespace
