// A closed cube of side x side quads per face over -0.5 .. 0.5, shared by the
// tests and the benchmarks: each lattice point is one vertex (so the faces
// share their border vertices), quads wound outwards, one texture grid per
// face (side + 1 squared texture vertices each). KsnFillCubeMesh puts it into
// an editable mesh; the caller finishes the mesh (AfterRawBuild and the rest).
#pragma once

#include <utility>
#include <vector>

struct TKsnCube {
    std::vector<float> Positions;   // 3 per vertex
    std::vector<int> Quads;         // 4 vertex indices per quad, outward winding
    std::vector<int> QuadUVs;       // 4 texture-vertex indices per quad
    std::vector<float> UVs;         // 2 per texture vertex, one grid per face
};

inline TKsnCube KsnMakeCube(int side)
{
    TKsnCube c;
    const int n = side, row = n + 1;
    std::vector<int> lattice(size_t(row) * row * row, -1);
    auto vertex = [&](int x, int y, int z) {
        int& slot = lattice[(size_t(x) * row + size_t(y)) * row + size_t(z)];
        if (slot < 0) {
            slot = int(c.Positions.size() / 3);
            c.Positions.insert(c.Positions.end(),
                               {float(x) / float(n) - 0.5f, float(y) / float(n) - 0.5f, float(z) / float(n) - 0.5f});
        }
        return slot;
    };
    for (int d = 0; d < 3; ++d)
        for (int s : {0, n}) {
            const int u = (d + 1) % 3, v = (d + 2) % 3;
            const int firstUV = int(c.UVs.size() / 2);
            for (int b = 0; b <= n; ++b)
                for (int a = 0; a <= n; ++a) c.UVs.insert(c.UVs.end(), {float(a) / float(n), float(b) / float(n)});
            auto at = [&](int a, int b) {
                int p[3];
                p[d] = s;
                p[u] = a;
                p[v] = b;
                return vertex(p[0], p[1], p[2]);
            };
            for (int b = 0; b < n; ++b)
                for (int a = 0; a < n; ++a) {
                    int q[4][2] = {{a, b}, {a + 1, b}, {a + 1, b + 1}, {a, b + 1}};
                    if (s == 0) std::swap(q[1], q[3]);
                    for (auto& corner : q) {
                        c.Quads.push_back(at(corner[0], corner[1]));
                        c.QuadUVs.push_back(firstUV + corner[1] * row + corner[0]);
                    }
                }
        }
    return c;
}

// The cube into mesh (Create, positions, texture vertices when withUVs,
// quads); flags and weights cleared.
template <class Mesh>
void KsnFillCubeMesh(Mesh& mesh, const TKsnCube& c, bool withUVs)
{
    const int vertices = int(c.Positions.size() / 3), quads = int(c.Quads.size() / 4);
    const int tvertices = withUVs ? int(c.UVs.size() / 2) : 0;
    mesh.Create(vertices, tvertices, vertices, quads);
    mesh.SetBaseVertexArray(c.Positions.data(), vertices);
    if (withUVs) mesh.SetTVertexArray(c.UVs.data(), tvertices);
    for (int p = 0; p < quads; ++p) {
        auto& q = mesh.Polygons[p];
        q.SetCount(4);
        for (int k = 0; k < 4; ++k)
            q.Points[k] = {c.Quads[4 * size_t(p) + size_t(k)], withUVs ? c.QuadUVs[4 * size_t(p) + size_t(k)] : -1};
        mesh.PolygonFlags[p] = 0;
    }
    for (int v = 0; v < vertices; ++v) {
        mesh.VertexInfo[v].Flags = 0;
        mesh.VertexInfo[v].Select = 0.0f;
    }
}
