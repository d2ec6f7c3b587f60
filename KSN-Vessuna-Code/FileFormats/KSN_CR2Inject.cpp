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

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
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

// ---------------------------------------------------------------------------
// [SECTION] The figure's own morphs, sculpted
// ---------------------------------------------------------------------------
//
// The morphs read from the figure can be sculpted like any other, but the
// rewrite writes only the user's own morphs: a sculpted figure morph came out
// of the rewrite as the figure had it, and the sculpting was lost without a
// word. Each figure morph is compared here with what the import made of the
// figure's targets; the targets of the body parts where it differs take its
// deltas in place, and moves that no target of the figure can carry are named
// to the user. A figure morph left as read writes its targets byte for byte.

// One of the figure's targets as the import read it.
struct TFigureTarget {
    TQORCR2TreeNode* node = nullptr;      // the "targetGeom" entry
    TQORCR2TreeNode* indexes = nullptr;   // its "indexes" and "deltas" entries
    TQORCR2TreeNode* deltas = nullptr;
    size_t part = 0;                      // the body part's polygon group
    bool bodyDriven = false;              // slaved to a dial of BODY
    std::string dial;                     // that dial's line, as read
    float weight = 1.0f;                  // "deltaAddDelta" of a BODY-driven target
    std::vector<int> locals;              // the records the import kept, in file order,
    std::vector<std::array<float, 3>> moves;   // and their deltas
};

std::string LineText(const TQORCR2TreeNode* entry)
{
    const std::string parameter = entry->GetParameter();
    return parameter.empty() ? std::string(entry->GetCommand())
                             : std::string(entry->GetCommand()) + " " + parameter;
}

// The target's entries read as the import reads them; false for a target the
// import made no morph of.
bool ReadFigureTarget(TQORCR2TreeNode* node, const ksn_interchange::TPartVertices& part, TFigureTarget& target)
{
    target.node = node;
    int numbDeltas = 0, indexes = 0;
    for (TQORCR2TreeNode* entry = node->GetChild(); entry; entry = entry->GetNext()) {
        const char* command = entry->GetCommand();
        if (QORstrcmpi(command, "valueOpDeltaAdd") == 0) {
            TQORCR2TreeNode* figure = entry->GetNext();
            TQORCR2TreeNode* actor = figure ? figure->GetNext() : nullptr;
            if (!actor) break;
            entry = actor;
            target.bodyDriven = false;
            if (QORstrncmpi(actor->GetCommand(), "BODY", 4) != 0 || !actor->GetNext()) continue;
            entry = actor->GetNext();
            target.bodyDriven = true;
            target.dial = LineText(entry);
        } else if (QORstrcmpi(command, "deltaAddDelta") == 0) {
            float weight = 0.0f;
            if (target.bodyDriven && CR2_ParseFloat(entry->GetParameter(), weight)) target.weight = weight;
        } else if (QORstrcmpi(command, "numbDeltas") == 0) {
            if (!CR2_ParseInt(entry->GetParameter(), numbDeltas)) numbDeltas = 0;
        } else if (QORstrcmpi(command, "indexes") == 0) {
            target.indexes = entry;
            if (!CR2_ParseInt(entry->GetParameter(), indexes)) indexes = 0;
        } else if (QORstrcmpi(command, "deltas") == 0) {
            target.deltas = entry;
            break;
        }
    }
    const int partCount = int(part.Vertices.size());
    const int count = std::min(indexes, numbDeltas);
    if (!target.deltas || !target.indexes || numbDeltas < 1 || count <= 0 || partCount != numbDeltas) return false;
    for (TQORCR2TreeNode* line = target.deltas->GetChild(); line; line = line->GetNext()) {
        int local = 0;
        float x = 0, y = 0, z = 0;
        if (std::strcmp(line->GetCommand(), "d") != 0 || !CR2_ParseDeltaLine(line->GetParameter(), local, x, y, z))
            continue;
        if (int(target.locals.size()) >= count || local < 0 || local >= partCount || part.Shared[size_t(local)])
            continue;
        target.locals.push_back(local);
        target.moves.push_back({x, y, z});
    }
    return !target.locals.empty();
}

// Every target of the figure's body parts that the import read.
std::vector<TFigureTarget> ReadFigureTargets(TKSN_Mesh* mesh, TQORCR2TreeNode* root,
                                             const std::vector<ksn_interchange::TPartVertices>& parts)
{
    std::vector<TFigureTarget> targets;
    for (size_t i = 0; i < parts.size(); ++i) {
        auto* actor = static_cast<TQORCR2TreeNode*>(mesh->Groups2->GetItemAs(int(i))->Pointer);
        TQORCR2TreeNode* channels = actor ? actor->Find("Channels", nullptr, false) : nullptr;
        if (!channels) continue;
        // The import reads no targets of a part with geometry of its own.
        bool custom = false;
        for (TQORCR2TreeNode* section = root->Find("actor", actor->GetParameter(), false); section && !custom;
             section = section->FindNext("actor", actor->GetParameter(), false))
            custom = section->Find("geomCustom", nullptr, false) != nullptr;
        if (custom) continue;
        for (TQORCR2TreeNode* node = channels->GetChild(); node; node = node->GetNext()) {
            if (QORstrcmpi(node->GetCommand(), "targetGeom") != 0) continue;
            TFigureTarget target;
            target.part = i;
            if (ReadFigureTarget(node, parts[i], target)) targets.push_back(std::move(target));
        }
    }
    return targets;
}

bool SameDelta(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

class TFigureMorphWriter {
public:
    TFigureMorphWriter(TKSN_Mesh* mesh, TQORCR2TreeNode* root)
        : mesh(mesh), parts(ksn_interchange::PartVertices(mesh)), targets(ReadFigureTargets(mesh, root, parts))
    {
        const int vertexCount = mesh->vertexCount > 0 ? mesh->vertexCount : 0;
        owner.assign(size_t(vertexCount), -1);
        for (size_t i = 0; i < parts.size(); ++i)
            for (size_t l = 0; l < parts[i].Vertices.size(); ++l) {
                const int v = parts[i].Vertices[l];
                if (v >= 0 && v < vertexCount && !parts[i].Shared[l]) owner[size_t(v)] = int(i);
            }
        for (const TFigureTarget& target : targets)
            if (target.bodyDriven) ++partialsOfDial[target.dial];
    }

    void Write(TKSN_Morph* morph, const char* groupName)
    {
        std::vector<const TFigureTarget*> own = TargetsOf(morph, groupName);
        const bool joined = !own.empty() && own.front()->bodyDriven && partialsOfDial[own.front()->dial] > 1;
        const std::vector<float> read = AsRead(own, joined);
        std::vector<float> now = Deltas(morph);
        if (!Sculpted(now, read, joined)) return;
        if (mesh->Welded && mesh->VertexInfo) {
            // As the user's morphs are: each copy of a seam vertex takes the move of the one sculpted.
            mesh->UpdateWeldedMorph(morph);
            now = Deltas(morph);
        }
        // A part's moves go into its one target of the morph; a weight of 0,
        // or two targets of one dial in a part, cannot carry them.
        std::vector<int> written(parts.size(), 0);
        for (const TFigureTarget* target : own)
            written[target->part] += target->weight != 0.0f || !joined ? 1 : 2;
        std::vector<char> refill(parts.size(), 0), lost(parts.size() + 1, 0);
        for (size_t v = 0; v < owner.size(); ++v) {
            if (Explained(now, read, joined, v)) continue;
            const int part = owner[v];
            if (part >= 0 && written[size_t(part)] == 1)
                refill[size_t(part)] = 1;
            else
                lost[part >= 0 ? size_t(part) : parts.size()] = 1;
        }
        for (const TFigureTarget* target : own)
            if (refill[target->part]) Refill(*target, now, joined ? target->weight : 1.0f);
        std::string where;
        for (size_t i = 0; i <= parts.size(); ++i) {
            if (!lost[i]) continue;
            if (!where.empty()) where += ", ";
            where += i < parts.size() ? mesh->Groups2->GetItemAs(int(i))->GetName() : "vertices of no body part";
        }
        if (!where.empty())
            OS.WarningMessage("The figure's morph \"%s\" was sculpted where the figure has no target of it (%s): "
                              "those moves were not written into the figure.",
                              morph->GetName(), where.c_str());
    }

private:
    TKSN_Mesh* mesh;
    std::vector<ksn_interchange::TPartVertices> parts;
    std::vector<TFigureTarget> targets;
    std::vector<int> owner;   // the body part each vertex was read with, -1 for none
    std::map<std::string, int> partialsOfDial;

    // The targets the import made the morph of: the target of its own body
    // part's group, or the parts of the full-body dial it was joined from.
    std::vector<const TFigureTarget*> TargetsOf(TKSN_Morph* morph, const char* groupName)
    {
        std::vector<const TFigureTarget*> found;
        for (const TFigureTarget& target : targets) {
            const bool joined = target.bodyDriven && partialsOfDial[target.dial] > 1;
            auto* actor = static_cast<TQORCR2TreeNode*>(mesh->Groups2->GetItemAs(int(target.part))->Pointer);
            if (!joined && KSN_StoredName(actor->GetParameter()) == groupName &&
                KSN_StoredName(target.node->GetParameter()) == morph->GetName())
                return {&target};
        }
        for (const TFigureTarget& target : targets)
            if (target.bodyDriven && partialsOfDial[target.dial] > 1 &&
                KSN_StoredName(target.dial) == morph->GetName())
                found.push_back(&target);
        return found;
    }

    // The morph as the import made it: a body part's records as they stand
    // (a later one for the same vertex wins), a full-body dial's parts
    // weighted, the longest move of a vertex kept.
    std::vector<float> AsRead(const std::vector<const TFigureTarget*>& own, bool joined) const
    {
        std::vector<float> read(3 * owner.size(), 0.0f);
        for (const TFigureTarget* target : own)
            for (size_t r = 0; r < target->locals.size(); ++r) {
                const int v = parts[target->part].Vertices[size_t(target->locals[r])];
                if (v < 0 || size_t(v) >= owner.size()) continue;
                float* at = read.data() + 3 * size_t(v);
                const std::array<float, 3>& d = target->moves[r];
                if (!joined) {
                    std::copy(d.begin(), d.end(), at);
                    continue;
                }
                const float scaled[3] = {target->weight * d[0], target->weight * d[1], target->weight * d[2]};
                if (!std::isfinite(scaled[0]) || !std::isfinite(scaled[1]) || !std::isfinite(scaled[2])) continue;
                if (LengthSquared(scaled) > LengthSquared(at)) std::copy(scaled, scaled + 3, at);
            }
        return read;
    }

    // The morph's deltas over the mesh's vertices; a compressed morph is read
    // without expanding it.
    std::vector<float> Deltas(TKSN_Morph* morph) const
    {
        std::vector<float> now(3 * owner.size(), 0.0f);
        mesh->BeginUsingMorph(morph);
        int vertex = 0;
        float* delta = nullptr;
        for (bool more = morph->GetFirstDelta(&vertex, &delta); more; more = morph->GetNextDelta(&vertex, &delta))
            if (vertex >= 0 && size_t(vertex) < owner.size())
                std::copy(delta, delta + 3, now.data() + 3 * size_t(vertex));
        mesh->EndUsingMorph(morph);
        return now;
    }

    // The vertex stands as read. The join gives every copy of a seam vertex
    // the longest move of its copies, and a welded mesh its master's move.
    bool Explained(const std::vector<float>& now, const std::vector<float>& read, bool joined, size_t v) const
    {
        if (AsJoined(now, read, joined, v)) return true;
        if (!mesh->Welded || !mesh->VertexInfo) return false;
        const int master = mesh->VertexInfo[v].WeldMaster;
        if (master < 0 || size_t(master) >= owner.size() || size_t(master) == v) return false;
        return SameDelta(&now[3 * v], &now[3 * size_t(master)]) && AsJoined(now, read, joined, size_t(master));
    }

    bool AsJoined(const std::vector<float>& now, const std::vector<float>& read, bool joined, size_t v) const
    {
        const float* n = &now[3 * v];
        if (SameDelta(n, &read[3 * v])) return true;
        if (!joined || LengthSquared(n) <= LengthSquared(&read[3 * v])) return false;
        if (readMoves.empty())   // only moves: a longer delta is never zero
            for (size_t u = 0; u < owner.size(); ++u)
                if (LengthSquared(&read[3 * u]) > 0.0f)
                    readMoves.insert({read[3 * u], read[3 * u + 1], read[3 * u + 2]});
        return readMoves.count({n[0], n[1], n[2]}) > 0;
    }

    bool Sculpted(const std::vector<float>& now, const std::vector<float>& read, bool joined)
    {
        readMoves.clear();
        for (size_t v = 0; v < owner.size(); ++v)
            if (!Explained(now, read, joined, v)) return true;
        return false;
    }

    // The target's records become the morph's moves over its part, divided
    // by the dial's weight; a vertex the part shares with an earlier part,
    // which the import passed over, keeps the figure's record.
    void Refill(const TFigureTarget& target, const std::vector<float>& now, float weight)
    {
        const ksn_interchange::TPartVertices& part = parts[target.part];
        std::map<int, std::string> kept;
        for (TQORCR2TreeNode* line = target.deltas->GetChild(); line; line = line->GetNext()) {
            int local = 0;
            float x = 0, y = 0, z = 0;
            if (std::strcmp(line->GetCommand(), "d") == 0 && CR2_ParseDeltaLine(line->GetParameter(), local, x, y, z) &&
                local >= 0 && size_t(local) < part.Vertices.size() && part.Shared[size_t(local)])
                kept[local] = line->GetParameter();
        }
        target.deltas->Empty();
        target.deltas->braced = true;
        int moved = 0;
        for (size_t local = 0; local < part.Vertices.size(); ++local) {
            if (part.Shared[local]) {
                if (const auto at = kept.find(int(local)); at != kept.end()) {
                    target.deltas->AppendChild("d", at->second.c_str());
                    ++moved;
                }
                continue;
            }
            const int v = part.Vertices[local];
            if (v < 0 || size_t(v) >= owner.size()) continue;
            const float d[3] = {now[3 * size_t(v)] / weight, now[3 * size_t(v) + 1] / weight,
                                now[3 * size_t(v) + 2] / weight};
            if (LengthSquared(d) <= 1e-30f * 1e-30f) continue;
            target.deltas->AppendChild("d", QORFormat("%d %.8f %.8f %.8f", int(local), d[0], d[1], d[2]).c_str());
            ++moved;
        }
        target.indexes->SetParameter(QORFormat("%d", moved).c_str());
    }

    mutable std::set<std::array<float, 3>> readMoves;
};

// Writes the sculpting of every morph read from the figure into the figure's targets of it.
void WriteSculptedFigureMorphs(TKSN_Mesh* mesh, TQORCR2TreeNode* root)
{
    struct TVisit {
        TKSN_Mesh* mesh;
        TFigureMorphWriter writer;
    } visit{mesh, TFigureMorphWriter(mesh, root)};
    TKSN_TreeGroup::Traverse(
        mesh->MorphTree, 0,
        [](TKSN_TreeGroup* group, int, void* data) {
            auto* v = static_cast<TVisit*>(data);
            for (int i = 0; group->items && i < group->items->Count(); ++i) {
                auto* morph = dynamic_cast<TKSN_Morph*>((*group->items)[i]);
                if (morph && morph->readOnly && morph != v->mesh->BaseVerticesMorph && morph != v->mesh->TempMorph)
                    v->writer.Write(morph, group->GetName());
            }
            return true;
        },
        &visit, false);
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
    WriteSculptedFigureMorphs(mesh, root);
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
