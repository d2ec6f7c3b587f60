// The OBJ writers. Index:
//   [SECTION] Paths and names
//   [SECTION] Whole object
//   [SECTION] One file per group
#include "KSN_ObjWriter.h"

#include "KSN_Interchange_Internal.h"
#include "KSN_Mesh.h"
#include "KSN_MtlFile.h"
#include "OS.h"
#include "QORLanguage.h"
#include "QORMatrix.h"
#include "QORMaterial.h"
#include "QORPolyMesh.h"
#include "QORString.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

// Writes a mesh as Wavefront OBJ text, either whole into one file or as one file per polygon
// group, with one material library shared by what a call writes. Both exporters save the library
// first, then stream vertices ahead of the faces that number them from 1. The whole-object writer
// keeps the mesh's own vertex numbering and applies the weld map to the corners; the group writer
// suspends welding and renumbers vertices and texture vertices afresh for each file. Output goes
// through TOutFile, so a target is replaced only when its Close succeeds. The whole-object writer
// reports failure by returning false, the group writer by throwing.
constexpr int kCannotCreateFileText = 1020;   // "Cannot create the file %s"

// ============================================================================
// [SECTION] Paths and names
// ============================================================================

std::string WithoutExtension(const std::string& path)
{
    // A dot counts as an extension only inside the last path component and not as its first
    // character. "out/Head.obj" gives "out/Head", while "out.d/Head" and "out/.obj" come back
    // whole. Without a slash, npos + 1 wraps to 0, so the same test also keeps a bare ".obj".
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) return path;
    return path.substr(0, dot);
}

std::string FileNameOnly(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The interface text's "%s" replaced by value, so that a path holding '%' prints as it is.
std::string Substitute(const char* text, const std::string& value)
{
    // Only the first "%s" is replaced; a text without one comes back unchanged, and a null text
    // gives an empty string.
    std::string result = text ? text : "";
    const size_t at = result.find("%s");
    if (at != std::string::npos) result.replace(at, 2, value);
    return result;
}

// Keeps what stands before the first colon: "Arm:2" gives "Arm", ":2" gives an empty string, and
// so does null.
std::string CutAtColon(const char* name)
{
    std::string s = name ? name : "";
    const size_t colon = s.find(':');
    return colon == std::string::npos ? s : s.substr(0, colon);
}

// A file written beside its target with a large buffer; Close puts it in the
// target's place and reports whether all of it was written. One left open (a
// throw on the way) is dropped, and the old file stays as it was.
struct TOutFile {
    std::vector<char> Buffer = std::vector<char>(1 << 20);   // outlives the stream, which flushes into it
    TOSReplacingFile Replacing;
    FILE* File;
    explicit TOutFile(const std::string& path) : Replacing(path), File(Replacing.File())
    {
        // setvbuf has to come before any other operation on the stream, hence its place in the
        // constructor. File may be null here, and callers test it before writing.
        if (File) std::setvbuf(File, Buffer.data(), _IOFBF, Buffer.size());
    }
    bool Close()
    {
        // Cleared before the commit, so that nothing can write through the old pointer afterwards.
        File = nullptr;
        return Replacing.Commit();
    }
};

} // namespace

// The library sits beside the OBJ file under the same base name: "out/Head.obj" gives
// "out/Head.mtl". A null path gives ".mtl".
std::string KSN_ObjLibraryPath(const char* objPath)
{
    return WithoutExtension(objPath ? objPath : "") + ".mtl";
}

// Turns a group name into a part of a file name: the text before the colon, with control
// characters and those that file systems reserve replaced by "_". Different names can end up alike
// ("a/b" and "a?b" both give "a_b"), so the caller has to keep its files apart.
std::string KSN_GroupFileSuffix(const char* groupName)
{
    std::string s = CutAtColon(groupName);
    for (char& c : s) {
        // The cast matters where char is signed: bytes of 128 and up would be negative, pass the
        // "below 32" test and turn every UTF-8 letter into underscores. The same test catches a
        // zero before strchr, which would match its own terminator.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127 || std::strchr("/\\<>:\"|?*", c)) c = '_';
    }
    if (s.find_first_not_of('.') == std::string::npos) s.assign(1, '_');   // empty, ".", "..": never a folder
    return s;
}

// ============================================================================
// [SECTION] Whole object
// ============================================================================

bool ExportObjectFile(TQORPolyMesh* mesh, const char* path, bool verticesOnly, bool writeGroups,
                      bool internalNames)
{
    if (!mesh || !path) return false;
    // The cast gives null for a mesh that is no TKSN_Mesh. The object lives until the function
    // returns, so it spans the library as well as the geometry.
    TKSN_MorphsOnEveryTab withMorphs(dynamic_cast<TKSN_Mesh*>(mesh));
    const std::string library = KSN_ObjLibraryPath(path);
    // A library that cannot be saved only brings a warning; the geometry is still written, with
    // its mtllib line.
    if (!SaveMTLFile(mesh, library.c_str()))
        OS.WarningMessage("%s", Substitute(Lang.GetText(kCannotCreateFileText), library).c_str());

    TOutFile out(path);
    if (!out.File) {
        OS.WarningMessage("%s", Substitute(Lang.GetText(kCannotCreateFileText), path).c_str());
        return false;
    }
    FILE* f = out.File;
    std::fprintf(f, "# Exported by Kestrune Vessuna\n");
    std::fprintf(f, "# https://www.kestrune.example/vessuna\n");
    // Named without its folder, so the pair can be moved together.
    std::fprintf(f, "mtllib %s\n", FileNameOnly(library).c_str());
    std::fprintf(f, "# Vertex Count %d\n", mesh->vertexCount);
    const float* v = mesh->resolvedVertices;
    for (int i = 0; i < mesh->vertexCount; ++i)
        std::fprintf(f, "v %.8f %.8f %.8f\n", v[3 * i], v[3 * i + 1], v[3 * i + 2]);
    // One normal per vertex in vertex order, which is why a corner below repeats its vertex number
    // as its normal number.
    const float* n = mesh->vertexNormals;
    for (int i = 0; i < mesh->vertexCount; ++i)
        std::fprintf(f, "vn %.8f %.8f %.8f\n", n[3 * i], n[3 * i + 1], n[3 * i + 2]);
    // verticesOnly drops just the texture vertices here; the faces are still written, with corners
    // in the v//n form.
    if (!verticesOnly)
        for (int i = 0; i < mesh->tVertexCount; ++i)
            std::fprintf(f, "vt %.8f %.8f\n", mesh->tVertices[2 * i], mesh->tVertices[2 * i + 1]);

    const bool welded = mesh->Welded && !mesh->IgnoreWelding;
    int previousMaterial = -1, previousGroup = -1;
    for (int p = 0; p < mesh->polygonCount; ++p) {
        const TQORPolygon& polygon = mesh->Polygons[p];
        int corners = 0;
        // Counts the corners that hold a vertex; negative ones are left out of the face line
        // further down, so polygon.Count alone could promise more than gets written.
        for (int c = 0; polygon.Points && c < polygon.Count; ++c) corners += polygon.Points[c].V >= 0;
        if (corners < 3) continue;   // a bare "f" is no polygon to any reader

        // A line is written only where the material changes from one written polygon to the next:
        // materials 0, 0, 1, 0 give three usemtl lines.
        if (polygon.Material != previousMaterial) {
            if (TQORMaterial* material =
                    polygon.Material >= 0 ? KSN_MaterialFromThingy(mesh->Materials->GetItem(polygon.Material))
                                          : nullptr)
                std::fprintf(f, "usemtl %s\n", material->GetName());
            previousMaterial = polygon.Material;
        }
        if ((writeGroups || internalNames) && polygon.Group != previousGroup) {
            if (TQORGroup2* group = polygon.Group >= 0 ? mesh->Groups2->GetItemAs(polygon.Group) : nullptr) {
                const std::string name = CutAtColon(group->GetName());
                if (internalNames) std::fprintf(f, "#  InternalName: %s\n", name.c_str());
                if (writeGroups) std::fprintf(f, "g %s\n", name.c_str());
            }
            previousGroup = polygon.Group;
        }
        std::fputc('f', f);
        for (int c = 0; c < polygon.Count; ++c) {
            int vertex = polygon.Points[c].V;
            if (vertex < 0) continue;
            // Every vertex was written above, welded copies included, so numbers stay those of the
            // mesh and only the corner is redirected. With vertex 7 sent to 3, its corner reads
            // 4//4, while its texture vertex remains its own and keeps the seam.
            if (welded) vertex = mesh->VertexInfo[vertex].WeldMaster;
            const int vt = polygon.Points[c].VT;
            if (verticesOnly || vt < 0)
                std::fprintf(f, " %d//%d", vertex + 1, vertex + 1);
            else
                std::fprintf(f, " %d/%d/%d", vertex + 1, vt + 1, vertex + 1);
        }
        std::fputc('\n', f);
    }
    if (!out.Close()) {
        OS.WarningMessage("%s", Substitute(Lang.GetText(kCannotCreateFileText), path).c_str());
        return false;
    }
    return true;
}

// ============================================================================
// [SECTION] One file per group
// ============================================================================

int KSN_ExportGroupsAsSeparateObjects(TQORPolyMesh* mesh, const char* path, bool verticesOnly, bool changedOnly)
{
    if (!mesh || !path) return 0;
    TKSN_MorphsOnEveryTab withMorphs(dynamic_cast<TKSN_Mesh*>(mesh));
    // Takes the old flag before the next statement sets it, and puts it back on every way out, the
    // throws included.
    struct TWeldSuspension {
        TQORPolyMesh* Mesh;
        bool Old;
        ~TWeldSuspension() { Mesh->IgnoreWelding = Old; }
    } suspension{mesh, mesh->IgnoreWelding};
    mesh->IgnoreWelding = true;

    const std::string base = WithoutExtension(path);
    const std::string library = base + ".mtl";
    if (!SaveMTLFile(mesh, library.c_str())) {
        const std::string message = QORFormat("Error saving the file %s", library.c_str());
        OS.ErrorMessage("%s", message.c_str());
        throw std::runtime_error(message);
    }
    if (mesh->Groups2->GetItemCount() == 0) return 0;
    mesh->ResolveGroupVertexMaps();

    // From mesh index to position in the current group's file, counted from 0, with -1 for not in
    // it. Both maps are refilled for each group because each file numbers its own items from 1.
    std::vector<int> vertexMap(size_t(mesh->vertexCount));
    std::vector<int> textureMap(size_t(mesh->tVertexCount));
    float lo[3], hi[3];
    Points_Bounds(mesh->baseVertices, mesh->vertexCount, lo, hi);
    // A millionth of the bounding box's diagonal, so that "changed" scales with the model: a box
    // of 3 × 4 × 12 has a diagonal of 13 and a tolerance of 0.000013.
    const float tolerance =
        1e-6f * std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                          (hi[2] - lo[2]) * (hi[2] - lo[2]));

    std::set<std::string> usedSuffixes;   // lower-cased: one file per name whatever its case
    int written = 0;
    for (int g = 0; g < mesh->Groups2->GetItemCount(); ++g) {
        TQORGroup2* group = mesh->Groups2->GetItemAs(g);
        // A null entry ends the whole export loop; the groups after it are not visited.
        if (!group) break;
        std::fill(vertexMap.begin(), vertexMap.end(), -1);
        std::fill(textureMap.begin(), textureMap.end(), -1);

        std::vector<int> members;   // the group's vertices, in file order
        bool changed = false;
        // Members come from one of two places: the group's own vertex list, or, for a name of
        // several words, what OwnPolygonVertices returns for this group.
        const bool resolved = !ksn_interchange::HasSeveralWords(group->GetName());
        const std::vector<int> own = resolved ? std::vector<int>() : ksn_interchange::OwnPolygonVertices(mesh, g);
        const int count = resolved ? group->VertexCount : int(own.size());
        for (int L = 0; L < count; ++L) {
            const int i = resolved ? group->Vertices[L] : own[size_t(L)];
            if (i < 0 || i >= mesh->vertexCount) {
                OS.ErrorMessage("The group \"%s\" contains an invalid vertex index", group->GetName());
                continue;
            }
            // The position comes from members.size(), not L, because invalid entries are skipped:
            // a list of 4, -1, 9 maps 4 to 0 and 9 to 1, matching the "v" lines written later.
            vertexMap[size_t(i)] = int(members.size());
            members.push_back(i);
            const float* b = mesh->baseVertices + 3 * size_t(i);
            const float* r = mesh->resolvedVertices + 3 * size_t(i);
            const float dx = r[0] - b[0], dy = r[1] - b[1], dz = r[2] - b[2];
            if (std::sqrt(dx * dx + dy * dy + dz * dz) > tolerance) changed = true;
        }
        // Skipped before a suffix is taken, so an unchanged group neither uses up a name nor
        // counts as written.
        if (changedOnly && !changed) continue;

        std::string suffix = KSN_GroupFileSuffix(group->GetName());
        auto lower = [](std::string s) {
            for (char& c : s) c = QOR_tolower(c);
            return s;
        };
        // Groups "Arm", "arm" and "ARM" get the suffixes "Arm", "arm_2" and "ARM_3". Candidates
        // are checked against the same set, so a later group really named "arm_2" becomes
        // "arm_2_2".
        if (usedSuffixes.count(lower(suffix))) {
            std::string candidate;
            for (int k = 2;; ++k) {
                candidate = suffix + "_" + std::to_string(k);
                if (!usedSuffixes.count(lower(candidate))) break;
            }
            suffix = candidate;
        }
        usedSuffixes.insert(lower(suffix));
        const std::string file = base + "_" + suffix + ".OBJ";
        TOutFile out(file);
        if (!out.File) {
            const std::string message = QORFormat("Error creating the file %s", file.c_str());
            OS.ErrorMessage("%s", message.c_str());
            throw std::runtime_error(message);
        }
        FILE* f = out.File;
        std::fprintf(f, "mtllib %s\n", FileNameOnly(library).c_str());
        std::fprintf(f, "# Vertex Count %d\n", int(members.size()));

        // A polygon goes into the file of its own group only: a polygon whose
        // corners all lie in another group's vertices too would otherwise be
        // written twice, and the files together would hold more than the mesh.
        std::vector<int> polygons;
        if (!verticesOnly) {
            for (int p = 0; p < mesh->polygonCount; ++p) {
                // Cleared on every polygon before the tests below can skip it, so that the flag
                // marks this group's polygons alone. After the export it still marks those of the
                // last group handled; earlier marks are lost, unless verticesOnly was asked for.
                mesh->PolygonFlags[p] &= ~uint32_t(QORPoly_Custom);
                const TQORPolygon& polygon = mesh->Polygons[p];
                if (polygon.Count < 3 || !polygon.Points || polygon.Group != g) continue;
                bool inside = true;
                // One corner without a vertex in this file drops the whole polygon. The face loop
                // relies on this: it looks up each corner in vertexMap without checking again.
                for (int c = 0; c < polygon.Count && inside; ++c) {
                    const int v = polygon.Points[c].V;
                    inside = v >= 0 && v < mesh->vertexCount && vertexMap[size_t(v)] >= 0;
                }
                if (inside) {
                    mesh->PolygonFlags[p] |= QORPoly_Custom;
                    polygons.push_back(p);
                }
            }
        }
        for (int i : members) {
            const float* r = mesh->resolvedVertices + 3 * size_t(i);
            std::fprintf(f, "v %.8f %.8f %.8f\n", r[0], r[1], r[2]);
        }
        if (!verticesOnly) {
            int nextTexture = 0;
            // Texture vertices are numbered in order of first use and written once each: corners
            // using 7, 2, 7 write two "vt" lines, with 7 as number 1 and 2 as number 2. This pass
            // runs over all polygons before any face is written.
            for (int p : polygons) {
                const TQORPolygon& polygon = mesh->Polygons[p];
                for (int c = 0; c < polygon.Count; ++c) {
                    const int t = polygon.Points[c].VT;
                    if (t < 0 || t >= mesh->tVertexCount || textureMap[size_t(t)] >= 0) continue;
                    textureMap[size_t(t)] = nextTexture++;
                    std::fprintf(f, "vt %.8f %.8f\n", mesh->tVertices[2 * t], mesh->tVertices[2 * t + 1]);
                }
            }
            int previousMaterial = -1;
            for (int p : polygons) {
                const TQORPolygon& polygon = mesh->Polygons[p];
                if (polygon.Material != previousMaterial && polygon.Material >= 0) {
                    if (TQORMaterial* material = KSN_MaterialFromThingy(mesh->Materials->GetItem(polygon.Material))) {
                        std::fprintf(f, "usemtl %s\n", material->GetName());
                        // Remembered only when a line was really written, so a polygon without a
                        // material does not cause the same usemtl to be repeated after it.
                        previousMaterial = polygon.Material;
                    }
                }
                std::fputs("f ", f);
                for (int c = 0; c < polygon.Count; ++c) {
                    // These files hold no normals, so a corner is v/t, or plain v when it has no
                    // valid texture vertex.
                    std::fprintf(f, " %d", vertexMap[size_t(polygon.Points[c].V)] + 1);
                    const int t = polygon.Points[c].VT;
                    if (t >= 0 && t < mesh->tVertexCount && textureMap[size_t(t)] >= 0)
                        std::fprintf(f, "/%d", textureMap[size_t(t)] + 1);
                }
                std::fputc('\n', f);
            }
        }
        if (!out.Close()) {
            const std::string message = QORFormat("Error creating the file %s", file.c_str());
            OS.ErrorMessage("%s", message.c_str());
            throw std::runtime_error(message);
        }
        // Counted only after the file has taken its target's place.
        ++written;
    }
    return written;
}
