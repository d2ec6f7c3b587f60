// Pool jobs and the scaling helper of the polygon mesh's normal passes.
//
// The jobs take a TThreadCruncher_ArrayChunk (as the untyped argument) whose
// User is the TQORPolyMesh and whose FillInt is the visible-only flag; with the
// flag set, chunk index i stands for entry i of the visible-polygon (or
// visible-vertex) list. Each call writes only the normal of its own element.
#pragma once

#include "QORPolyMesh.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// Bit-level reciprocal square root with one Newton step, in single precision:
// within 0.2% of 1/sqrt(squaredLength); finite (large) for 0.
inline float QORPolyMesh_FastInverseSqrt(float squaredLength)
{
    const float half = squaredLength * 0.5f;
    float y = std::bit_cast<float>(uint32_t(0x5F3759DFu - (std::bit_cast<uint32_t>(squaredLength) >> 1)));
    // For a zero vector y stays finite (about 2e19), so the scaled normal is exactly zero.
    y = (1.5f - half * y * y) * y;
    return y;
}

// The fan normal in double precision, for a polygon so large (edges past
// about 1e9) that the single-precision squared length overflows and would
// turn the normal into NaN.
template <class TCorner>
void QORPolyMesh_WideFanNormal(const float* R, int count, TCorner corner, float* out)
{
    double nx = 0.0, ny = 0.0, nz = 0.0;
    const float* a = R + 3 * corner(0);
    for (int k = 1; k + 1 < count; ++k) {
        const float* b = R + 3 * corner(k);
        const float* c = R + 3 * corner(k + 1);
        const double ab[3] = {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]};
        const double cb[3] = {double(c[0]) - b[0], double(c[1]) - b[1], double(c[2]) - b[2]};
        nx += ab[2] * cb[1] - ab[1] * cb[2];
        ny += cb[2] * ab[0] - ab[2] * cb[0];
        nz += ab[1] * cb[0] - ab[0] * cb[1];
    }
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    const double r = length > 0.0 ? 1.0 / length : 0.0;
    out[0] = float(nx * r);
    out[1] = float(ny * r);
    out[2] = float(nz * r);
}

// The normal of a polygon of count >= 3 corners, corner(k) naming the
// vertex of corner k (an index into R, 3 floats a vertex): the sum of the
// fan's cross products from corner 0, scaled by QORPolyMesh_FastInverseSqrt
// (or QORPolyMesh_WideFanNormal past float's range). The polygon mesh's formula, shared by the callers that hold a polygon's
// corners elsewhere (the sculpt dab's dense copy of them), so that every
// path gives the same bits.
template <class TCorner>
inline void QORPolyMesh_FanNormal(const float* R, int count, TCorner corner, float* out)
{
    float nx = 0.0f, ny = 0.0f, nz = 0.0f;
    const float* a = R + 3 * corner(0);
    for (int k = 1; k + 1 < count; ++k) {
        const float* b = R + 3 * corner(k);
        const float* c = R + 3 * corner(k + 1);
        nx += (a[2] - b[2]) * (c[1] - b[1]) - (a[1] - b[1]) * (c[2] - b[2]);
        ny += (c[2] - b[2]) * (a[0] - b[0]) - (a[2] - b[2]) * (c[0] - b[0]);
        nz += (a[1] - b[1]) * (c[0] - b[0]) - (a[0] - b[0]) * (c[1] - b[1]);
    }
    const float squared = nx * nx + ny * ny + nz * nz;
    if (!(squared <= std::numeric_limits<float>::max())) [[unlikely]] {
        QORPolyMesh_WideFanNormal(R, count, corner, out);
        return;
    }
    const float r = QORPolyMesh_FastInverseSqrt(squared);
    out[0] = nx * r;
    out[1] = ny * r;
    out[2] = nz * r;
}

// Whether the polygon mesh's polygon has a fan normal: at least three
// corners, each naming a vertex of the mesh. A corner naming none (left by
// an unfinished edit) makes the polygon degenerate rather than reading
// outside the arrays.
inline bool QORPolyMesh_HasFanNormal(const TQORPolyMesh& mesh, const TQORPolygon& p)
{
    if (p.Count < 3 || !p.Points) return false;
    for (int k = 0; k < p.Count; ++k)
        if (p.Points[k].V < 0 || p.Points[k].V >= mesh.vertexCount) return false;
    return true;
}

// The polygon mesh's own polygon normal (TQORPolyMesh::RecalculatePolyNormal)
// into out (zero for a degenerate polygon), inline for callers that walk many
// polygons of a mesh known to keep it.
inline void QORPolyMesh_PolygonNormal(const TQORPolyMesh& mesh, int polygon, float* out)
{
    const TQORPolygon& p = mesh.Polygons[polygon];
    if (QORPolyMesh_HasFanNormal(mesh, p)) {
        QORPolyMesh_FanNormal(mesh.resolvedVertices, p.Count,
                              [&](int k) { return mesh.GetEffectiveVertex(p.Points[k].V); }, out);
        return;
    }
    // The zero sum scaled as any other: 0 x a large finite factor.
    const float r = QORPolyMesh_FastInverseSqrt(0.0f);
    out[0] = out[1] = out[2] = 0.0f * r;
}

inline void QORPolyMesh_WritePolygonNormal(TQORPolyMesh& mesh, int polygon)
{
    QORPolyMesh_PolygonNormal(mesh, polygon, mesh.polygonNormals + 3 * polygon);
}

void* Calculate_Poly_Normals_ThreadFunc(void* chunk);
void* Calculate_Vertex_Normals_ThreadFunc(void* chunk);
