// Small helpers shared by the set, pose-file, figure, OBJ, exchange and
// sculpted-prim sources of this folder; no other folder includes this header.
//
// Lines are read whole (any length), so a long name or path never spills
// into the next value; CR, LF, CR LF and LF CR all end a line, as the text
// block readers of the document accept.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KSN_Mesh.h"
#include "KSN_Morph.h"
#include "OS.h"
#include "QORLanguage.h"

namespace ksn_interchange {

// Language texts used here.
inline constexpr int kCannotCreateFileText = 1020;
inline constexpr int kCannotOpenFileText = 1021;

// A morph the user made or sculpted: not one a figure import brought in
// (those carry the read-only flag themselves; the morph class answers
// IsReadOnly() false for editing), nor the mesh's base vertices or its
// temporary morph. The figure writers update and write only these.
inline bool IsUsersMorph(const TKSN_Mesh* mesh, const TKSN_Morph* morph)
{
    return morph && !morph->readOnly && morph != mesh->BaseVerticesMorph && morph != mesh->TempMorph;
}

// Reads one line without its end into line. False at the end of the file
// when nothing was read.
inline bool ReadWholeLine(FILE* file, std::string& line)
{
    line.clear();
    if (!file) return false;
    bool any = false;
    for (;;) {
        int c = std::getc(file);
        if (c == EOF) return any;
        any = true;
        if (c == '\r' || c == '\n') {
            const int partner = c == '\r' ? '\n' : '\r';
            const int next = std::getc(file);
            if (next != partner && next != EOF) std::ungetc(next, file);
            return true;
        }
        if (c != 0) line += char(c);
    }
}

// The first word of a trimmed line and the trimmed rest.
inline void SplitKeyAndValue(const std::string& line, std::string& key, std::string& value)
{
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    size_t start = 0;
    while (start < line.size() && isBlank(line[start])) ++start;
    size_t end = start;
    while (end < line.size() && !isBlank(line[end])) ++end;
    key = line.substr(start, end - start);
    size_t vs = end;
    while (vs < line.size() && isBlank(line[vs])) ++vs;
    size_t ve = line.size();
    while (ve > vs && isBlank(line[ve - 1])) --ve;
    value = line.substr(vs, ve - vs);
}

// A language text with a "%s" placeholder filled literally.
inline std::string TextWith(int id, const std::string& value)
{
    std::string text = Lang.GetText(id);
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

// Deletes any file at path and creates it for writing ("w"); null on failure.
inline FILE* CreateReplacing(const char* path)
{
    if (!path || !path[0]) return nullptr;
    TOS::OS_DeleteFile(path);
    return std::fopen(path, "w");
}

// Closes a file opened for writing; false when any of it failed to reach the
// disk (a full disk shows only in the error flag or in the final flush).
inline bool CloseWritten(FILE* file)
{
    if (!file) return false;
    const bool written = !std::ferror(file);
    return std::fclose(file) == 0 && written;
}

// A name of several words is the OBJ way of putting a polygon in several
// groups: the mesh lends such a group's polygons to its one-word groups and
// resolves no vertex map of its own for it.
inline bool HasSeveralWords(const char* name)
{
    return name && std::strpbrk(name, " \t") != nullptr;
}

// The vertices of the polygons of group g, in ascending order, as the mesh
// orders a resolved vertex map.
inline std::vector<int> OwnPolygonVertices(const TQORPolyMesh* mesh, int g)
{
    std::vector<char> used(size_t(mesh->vertexCount > 0 ? mesh->vertexCount : 0), 0);
    for (int p = 0; p < mesh->polygonCount; ++p) {
        const TQORPolygon& polygon = mesh->Polygons[p];
        if (polygon.Group != g || !polygon.Points) continue;
        for (int c = 0; c < polygon.Count; ++c)
            if (const int v = polygon.Points[c].V; v >= 0 && v < mesh->vertexCount) used[size_t(v)] = 1;
    }
    std::vector<int> vertices;
    for (size_t v = 0; v < used.size(); ++v)
        if (used[v]) vertices.push_back(int(v));
    return vertices;
}

// The vertices of one body part as the figure and pose files number them 0,
// 1, 2 ...: its polygon group's vertex map, or, for a group named with
// several words, the vertices of its own polygons. Shared marks a vertex that
// a group earlier in the list already holds.
struct TPartVertices {
    std::vector<int> Vertices;
    std::vector<uint8_t> Shared;
};

// One entry per polygon group of the mesh, up to the first item that is not
// one; the vertex maps must be resolved.
inline std::vector<TPartVertices> PartVertices(TQORPolyMesh* mesh)
{
    std::vector<TPartVertices> parts;
    const int vertexCount = mesh->vertexCount > 0 ? mesh->vertexCount : 0;
    std::vector<char> held(size_t(vertexCount), 0);
    for (int g = 0; mesh->Groups2 && g < mesh->Groups2->GetItemCount(); ++g) {
        const TQORGroup2* group = mesh->Groups2->GetItemAs(g);
        if (!group) break;
        TPartVertices part;
        if (HasSeveralWords(group->GetName()))
            part.Vertices = OwnPolygonVertices(mesh, g);
        else if (group->Vertices)
            part.Vertices.assign(group->Vertices, group->Vertices + group->VertexCount);
        part.Shared.assign(part.Vertices.size(), 0);
        for (size_t e = 0; e < part.Vertices.size(); ++e) {
            const int v = part.Vertices[e];
            if (v < 0 || v >= vertexCount) continue;   // a map gone stale names no vertex
            part.Shared[e] = held[size_t(v)] ? 1 : 0;
            held[size_t(v)] = 1;
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

} // namespace ksn_interchange
