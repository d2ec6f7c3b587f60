// Real surfaces for the automatic UV mapping (a cube, a folded strip, an
// open sphere, a torus) built into editable meshes, and the rasterised check
// that no two UV triangles cover one pixel centre. Shared by the tests and
// the benchmark.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "KSN_Mesh.h"
#include "QORMaterial.h"

namespace ksn_autouv_test {

struct TSurface {
    std::vector<float> Positions;             // 3 floats a vertex
    std::vector<std::vector<int>> Polygons;   // corner vertices
};

// Fills the mesh: texture vertex t = vertex t at (x, y) of its position,
// material 0 ("Skin" unless the mesh has materials already), every weight 1.
inline void FillMesh(TKSN_Mesh& mesh, const TSurface& s)
{
    const int vertices = int(s.Positions.size() / 3), polygons = int(s.Polygons.size());
    mesh.Create(vertices, vertices, vertices, polygons);
    mesh.SetBaseVertexArray(s.Positions.data(), vertices);
    std::vector<float> uv;
    for (int v = 0; v < vertices; ++v) uv.insert(uv.end(), {s.Positions[size_t(3 * v)], s.Positions[size_t(3 * v + 1)]});
    mesh.SetTVertexArray(uv.data(), vertices);
    for (int p = 0; p < polygons; ++p) {
        TQORPolygon& q = mesh.Polygons[p];
        q.SetCount(int(s.Polygons[size_t(p)].size()));
        for (int c = 0; c < q.Count; ++c) q.Points[c] = {s.Polygons[size_t(p)][size_t(c)], s.Polygons[size_t(p)][size_t(c)]};
        q.Material = 0;
        q.Select = 1.0f;
        mesh.PolygonFlags[p] = 0;
    }
    for (int v = 0; v < vertices; ++v) {
        mesh.VertexInfo[v].Flags = 0;
        mesh.VertexInfo[v].Select = 1.0f;
    }
    if (mesh.Materials && mesh.Materials->GetItemCount() == 0) mesh.Materials->AddItem(KSN_NewMaterial("Skin"));
}

// A cube of side 1, faces wound outwards.
inline TSurface Cube()
{
    TSurface s;
    for (int i = 0; i < 8; ++i) s.Positions.insert(s.Positions.end(), {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    s.Polygons = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    return s;
}

// Three unit quads along x; the third folded up about the edge x = 2 by the
// angle (degrees), so its normal meets the others' at that angle.
inline TSurface FoldedStrip(float degrees)
{
    TSurface s;
    const float a = degrees * float(M_PI) / 180.0f;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j) {
            const float x = i < 3 ? float(i) : 2.0f + std::cos(a), z = i < 3 ? 0.0f : std::sin(a);
            s.Positions.insert(s.Positions.end(), {x, float(j), z});
        }
    for (int i = 0; i < 3; ++i) s.Polygons.push_back({2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1});
    return s;
}

// A sphere of radius 1 as columns x rows quads between latitudes +-89°
// (open at the poles, so every polygon is a quad).
inline TSurface Sphere(int columns, int rows)
{
    TSurface s;
    for (int j = 0; j <= rows; ++j) {
        const double lat = (-89.0 + 178.0 * j / rows) * M_PI / 180.0;
        for (int i = 0; i < columns; ++i) {
            const double lon = 2.0 * M_PI * i / columns;
            s.Positions.insert(s.Positions.end(), {float(std::cos(lat) * std::cos(lon)), float(std::cos(lat) * std::sin(lon)),
                                                   float(std::sin(lat))});
        }
    }
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            const int a = j * columns + i, b = j * columns + (i + 1) % columns;
            s.Polygons.push_back({a, b, b + columns, a + columns});
        }
    return s;
}

// A closed torus (radii 1 and 0.4) of around x tube quads.
inline TSurface Torus(int around, int tube)
{
    TSurface s;
    s.Positions.reserve(size_t(3) * size_t(around) * size_t(tube));
    for (int i = 0; i < around; ++i) {
        const double u = 2.0 * M_PI * i / around;
        for (int j = 0; j < tube; ++j) {
            const double v = 2.0 * M_PI * j / tube, r = 1.0 + 0.4 * std::cos(v);
            s.Positions.insert(s.Positions.end(), {float(r * std::cos(u)), float(r * std::sin(u)), float(0.4 * std::sin(v))});
        }
    }
    s.Polygons.reserve(size_t(around) * size_t(tube));
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < tube; ++j) {
            const int a = i * tube + j, b = ((i + 1) % around) * tube + j;
            const int c = ((i + 1) % around) * tube + (j + 1) % tube, d = i * tube + (j + 1) % tube;
            s.Polygons.push_back({a, b, c, d});
        }
    return s;
}

// Pixels covered by more than one UV triangle (fan triangles of the listed
// polygons, or every polygon), rasterised at size x size at pixel centres
// with the top-left rule; zero-area triangles cover nothing.
inline long long OverlappingPixels(TKSN_Mesh* mesh, int size, const std::vector<int>* only = nullptr)
{
    std::vector<uint8_t> hits(size_t(size) * size_t(size), 0);
    long long overlaps = 0;
    auto triangle = [&](const float* a, const float* b, const float* c) {
        double x[3] = {a[0] * size, b[0] * size, c[0] * size}, y[3] = {a[1] * size, b[1] * size, c[1] * size};
        double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        if (area == 0.0) return;
        if (area < 0.0) {
            std::swap(x[1], x[2]);
            std::swap(y[1], y[2]);
        }
        const int x0 = std::max(0, int(std::floor(std::min({x[0], x[1], x[2]}))));
        const int x1 = std::min(size - 1, int(std::ceil(std::max({x[0], x[1], x[2]}))));
        const int y0 = std::max(0, int(std::floor(std::min({y[0], y[1], y[2]}))));
        const int y1 = std::min(size - 1, int(std::ceil(std::max({y[0], y[1], y[2]}))));
        for (int py = y0; py <= y1; ++py)
            for (int px = x0; px <= x1; ++px) {
                const double cx = px + 0.5, cy = py + 0.5;
                bool inside = true;
                for (int e = 0; e < 3 && inside; ++e) {
                    const int f = (e + 1) % 3;
                    const double ex = x[f] - x[e], ey = y[f] - y[e];
                    const double w = ex * (cy - y[e]) - ey * (cx - x[e]);
                    // Counter-clockwise: an edge owns its pixels when it is a
                    // left edge (going down) or a top edge (horizontal, going left).
                    const bool owns = ey < 0.0 || (ey == 0.0 && ex < 0.0);
                    inside = w > 0.0 || (w == 0.0 && owns);
                }
                if (!inside) continue;
                uint8_t& h = hits[size_t(py) * size_t(size) + size_t(px)];
                if (h) ++overlaps;
                h = 1;
            }
    };
    auto polygon = [&](int p) {
        const TQORPolygon& q = mesh->Polygons[p];
        for (int k = 1; k + 1 < q.Count; ++k) {
            const int t0 = q.Points[0].VT, t1 = q.Points[k].VT, t2 = q.Points[k + 1].VT;
            if (t0 < 0 || t1 < 0 || t2 < 0) continue;
            triangle(mesh->tVertices + 2 * t0, mesh->tVertices + 2 * t1, mesh->tVertices + 2 * t2);
        }
    };
    if (only)
        for (int p : *only) polygon(p);
    else
        for (int p = 0; p < mesh->GetPCount(); ++p) polygon(p);
    return overlaps;
}

// Whether every texture vertex lies in [0, 1] x [0, 1].
inline bool UVsInUnitSquare(TKSN_Mesh* mesh)
{
    for (int i = 0; i < 2 * mesh->GetTVCount(); ++i)
        if (!(mesh->tVertices[i] >= 0.0f && mesh->tVertices[i] <= 1.0f)) return false;
    return true;
}

} // namespace ksn_autouv_test
