// The two steps around a subdivision pass (see KSN_SubdivideModeler.h):
// SmoothMesh after a pass, the normalised selection before it.
#include "KSN_SubdivideModeler.h"

#include <algorithm>
#include <cmath>

#include "KSN_Mesh.h"

// A single averaging step per pass, not a limit-surface rule: repeated
// passes round the divided surface off.
void SmoothMesh(TKSN_Mesh* mesh, float strength, bool selectedOnly)
{
    if (!mesh || mesh->vertexCount <= 0) return;
    mesh->BuildVertexPolygons();
    const float s = std::clamp(strength, 0.0f, 1.0f);
    const int V = mesh->vertexCount;
    const float* P = mesh->baseVertices;
    const bool symmetric = mesh->activeVertexPartnerA != nullptr;
    const int axis = std::clamp(int(mesh->symmetryAxis), 0, 2);
    std::vector<float> out(3 * size_t(V));
    for (int v = 0; v < V; ++v) {
        const float* own = P + 3 * size_t(v);
        float* result = &out[3 * size_t(v)];
        const int* row = v < mesh->vertexPolygons.GetRowCount() ? mesh->vertexPolygons.GetRow(v) : nullptr;
        double sum[3] = {0, 0, 0};
        int m = 0;
        for (int i = 1; row && i <= row[0]; ++i) {
            const TQORPolygon& polygon = mesh->Polygons[row[i]];
            for (int c = 0; c < polygon.Count; ++c) {
                const int w = polygon.Points[c].V;
                if (w < 0 || w >= V) continue;
                for (int k = 0; k < 3; ++k) sum[k] += P[3 * size_t(w) + size_t(k)];
                ++m;
            }
        }
        if (m == 0) {
            std::copy(own, own + 3, result);
            continue;
        }
        float A[3];
        for (int k = 0; k < 3; ++k) A[k] = float(sum[k] / m);
        if (symmetric && (mesh->VertexInfo[v].Flags & QORVertex_SymmetryPlane)) A[axis] = mesh->symmetryOffset;
        // Whole objects blend by the strength too: a strength below 1 that
        // moved every vertex all the way would make the setting meaningless.
        // Under symmetry the unselected half was divided too, as the mirror
        // of the selected one, and is smoothed as its mirror: the weight is the
        // larger of the vertex's own and its partner's.
        float weight = selectedOnly ? mesh->GetResolvedVSelect(v) : 1.0f;
        if (selectedOnly && symmetric) {
            const int partner = mesh->activeVertexPartnerA[v];
            if (partner >= 0 && partner < V) weight = std::max(weight, mesh->GetResolvedVSelect(partner));
        }
        const float t = selectedOnly ? std::clamp(s * weight, 0.0f, 1.0f) : s;
        for (int k = 0; k < 3; ++k) result[k] = t * A[k] + (1.0f - t) * own[k];
        if (symmetric && (mesh->VertexInfo[v].Flags & QORVertex_SymmetryPlane)) result[axis] = A[axis];
    }
    mesh->SetBaseVertexArray(out.data(), V);
    mesh->SetResolvedVertexArray(out.data(), V);
}

void TKSN_SubdivideModeler::CreateEdgeLengthSelection()
{
    TKSN_Mesh* mesh = TargetMesh;
    if (!mesh) return;
    const int V = mesh->vertexCount;
    SavedSelection.resize(size_t(V));
    for (int v = 0; v < V; ++v) {
        SavedSelection[size_t(v)] = mesh->GetResolvedVSelect(v);
        mesh->SetVSelect(v, 0.0f);
    }
    HasSavedSelection = true;

    constexpr float kSelected = 0.299f;
    auto edgeLength = [&](int a, int b) -> float {
        if (a < 0 || a >= V || b < 0 || b >= V) return -1.0f;
        if (SavedSelection[size_t(a)] <= kSelected || SavedSelection[size_t(b)] <= kSelected) return -1.0f;
        const float* pa = mesh->resolvedVertices + 3 * size_t(a);
        const float* pb = mesh->resolvedVertices + 3 * size_t(b);
        const float d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
        return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    };

    if (Pass == 0) {
        float longest = -1.0f;
        for (int p = 0; p < mesh->polygonCount; ++p) {
            const TQORPolygon& polygon = mesh->Polygons[p];
            for (int i = 0; i < polygon.Count; ++i)
                longest = std::max(longest, edgeLength(polygon.Points[i].V, polygon.Points[(i + 1) % polygon.Count].V));
        }
        if (longest < 0.0f) return;
        EdgeLengthThreshold = EdgeLengthFraction * longest;
    }
    // Only selected polygons (every corner above the threshold) are chosen:
    // an unselected neighbour that merely shares a long selected edge gets
    // that edge divided through the chosen polygon's corners and becomes a
    // fan, instead of being divided whole.
    for (int p = 0; p < mesh->polygonCount; ++p) {
        const TQORPolygon& polygon = mesh->Polygons[p];
        bool selected = polygon.Count > 0;
        for (int i = 0; i < polygon.Count && selected; ++i) {
            const int v = polygon.Points[i].V;
            selected = v >= 0 && v < V && SavedSelection[size_t(v)] > kSelected;
        }
        if (!selected) continue;
        bool chosen = false;
        for (int i = 0; i < polygon.Count && !chosen; ++i)
            chosen = edgeLength(polygon.Points[i].V, polygon.Points[(i + 1) % polygon.Count].V) > EdgeLengthThreshold;
        if (!chosen) continue;
        for (int i = 0; i < polygon.Count; ++i) mesh->SetVSelect(polygon.Points[i].V, 1.0f);
    }
}
