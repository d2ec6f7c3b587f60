// The chisel base: refusal without a morph, the per-mesh iteration with
// symmetry, axis locks and the morph update, post-smoothing, normals and the
// octree refresh (see KSN_Chisel.h).
#include "KSN_Chisel.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <vector>

#include "KSN_AffectedLists.h"
#include "KSN_Application.h"
#include "KSN_Mesh.h"
#include "KSN_Morph.h"
#include "KSN_Object.h"
#include "KSN_Parameter.h"
#include "KSN_Undo.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QORLanguage.h"
#include "QOROctree.h"

float _PostSmoothStrength = 0.0f;

namespace {

const TKSN_ToolProjectHooks& Hooks() { return KSN_GetToolProjectHooks(); }

void AxisLocks(float* factor)
{
    bool x = false, y = false, z = false;
    if (Hooks().GetAxisLocks) Hooks().GetAxisLocks(x, y, z);
    factor[0] = x ? 0.0f : 1.0f;
    factor[1] = y ? 0.0f : 1.0f;
    factor[2] = z ? 0.0f : 1.0f;
}

// The plain average of the corners of all polygons around v (a corner shared
// by two of them counts twice); false when v has no polygon corner.
bool NeighbourAverage(TKSN_MeshRoot* mesh, int v, float* out)
{
    out[0] = out[1] = out[2] = 0.0f;
    int n = 0;
    const int* row = mesh->vertexPolygons[v];
    for (int k = 1; k <= row[0]; ++k)
        for (int c = 0; c < mesh->vGetPolyN(row[k]); ++c) {
            const int q = mesh->vGetPolyV(row[k], c);
            if (q < 0 || q >= mesh->GetVCount()) continue;
            for (int i = 0; i < 3; ++i) out[i] += mesh->resolvedVertices[3 * size_t(q) + i];
            ++n;
        }
    if (n == 0) return false;
    for (int i = 0; i < 3; ++i) out[i] /= float(n);
    return true;
}

// A sculpting stroke leaves the mesh alone when it has no current morph, when
// that morph is too weak to edit while all morphs resolve, or when it is
// stale (shorter than the mesh: never written past its end).
bool IsRefusedMorph(TKSN_Mesh* owner)
{
    const TKSN_Morph* morph = owner->GetCurrentMorph();
    if (!morph) return true;
    if (owner->ResolveAllMorphs && std::fabs(morph->Strength) < 0.1f) return true;
    return morph->GetVCount() < owner->GetVCount();
}

} // namespace

// [SECTION] Construction and answers

TKSN_Chisel::TKSN_Chisel() { Flags |= KSN_TOOL_SYMMETRIC | KSN_TOOL_HONOURS_AXIS_LOCKS; }

bool TKSN_Chisel::IsModellingTab() { return App && App->GetToolTypeTab() == KSN_TOOL_TAB_MODELLING; }

float TKSN_Chisel::PressureScale() const
{
    return App && App->tabletPressureVariesStrength ? PressureFactor : 1.0f;
}

float TKSN_Chisel::GetTotalStrength() { return GetStrength() * PressureScale(); }
float TKSN_Chisel::GetTotalStrengthPure() { return GetStrength() * PressureScale(); }
float TKSN_Chisel::GetTotalStrengthB() { return GetStrength() * PressureScale(); }

int TKSN_Chisel::GetEffectiveCullingMethod()
{
    const int m = Hooks().GetUserCullingMethod ? Hooks().GetUserCullingMethod() : 0;
    return m == 3 || m == 4 ? 2 : m;
}

void TKSN_Chisel::CalculateDirection(TKSN_MeshRoot*, TKSN_Viewport*)
{
    std::fill_n(ChiselCentre, 3, 0.0f);
    std::fill_n(ChiselDirection, 3, 0.0f);
}

void TKSN_Chisel::DeformVertex(TKSN_MeshRoot*, TKSN_Viewport*, int, float*, float, float* out, float*, float*, float)
{
    out[0] = out[1] = out[2] = 0.0f;
}

void TKSN_Chisel::UpdateParameters()
{
    TKSN_Brush_V4::UpdateParameters();
    if (DoShowPostSmoothParameter()) AddPercentParameter("Post Smooth", "Post Smooth", &_PostSmoothStrength, 0.0f, 1.0f);
}

void TKSN_Chisel::OnFinishedStrokeForMesh(TKSN_MeshRoot* mesh)
{
    TKSN_Brush_V4::OnFinishedStrokeForMesh(mesh);
    if (Hooks().SetDeformingFlag) Hooks().SetDeformingFlag(false);
}

namespace {

// The meshes the current stroke has changed (one stroke at a time, main
// thread): they are resolved whole when it ends.
std::vector<TKSN_Mesh*> StrokeDeformedMeshes;

// The stroke's undo step is opened by its first change, not its first
// touch: a stroke that moves nothing (on the half symmetry ignores, on a
// locked surface, off the model) leaves no step to spend an Undo on and the
// redo list as it was. Until then the meshes it touched wait here, their
// morphs as they were before the stroke; once open, a mesh reached later
// joins the step at once.
std::vector<TKSN_Mesh*> StrokeUndoPending;
bool StrokeUndoOpen = false;
// The first mesh the stroke made the current union's morph for: even a
// stroke that moves nothing (or whose new morph it cannot write into) then
// records its step, so that Undo takes the morph away again. The first is
// enough: it only has to open the step when no other mesh waited to.
TKSN_Mesh* StrokeMadeMorph = nullptr;

void OpenStrokeUndo(const char* name)
{
    if (StrokeUndoOpen) return;
    StrokeUndoOpen = true;
    for (TKSN_Mesh* pending : StrokeUndoPending)
        if (Hooks().SetupCurrentUndo)
            Hooks().SetupCurrentUndo(pending->GetOwnerObject(), KSN_UNDO_DEFORMATION, 1, name, false);
    StrokeUndoPending.clear();
}

} // namespace

// [SECTION] Press and motion

bool TKSN_Chisel::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx, float fy)
{
    if (button == 0) {
        if (state == 0) {
            std::fill_n(ChiselCentre, 3, 0.0f);
            std::fill_n(ChiselDirection, 3, 0.0f);
            StrokeMeshes.clear();
            StrokeDeformedMeshes.clear();
            StrokeUndoPending.clear();
            StrokeUndoOpen = false;
            StrokeMadeMorph = nullptr;
        }
        const bool hasUnion = Hooks().GetCurrentMorphUnionID && Hooks().GetCurrentMorphUnionID() != 0;
        if (!IsModellingTab() && !hasUnion) {
            if (App) App->WarningNoCurrentMorph(true);
            return false;
        }
    }
    const bool answer = TKSN_Brush_V4::OnMouse(mesh, viewport, button, state, fx, fy);
    if (button == 0 && state == 1) {
        if (!StrokeUndoOpen && StrokeMadeMorph) {
            const bool anyWaiting = !StrokeUndoPending.empty();
            OpenStrokeUndo(GetName());
            // Nothing waited (a refused morph): the made morph joins a step all the same.
            if (!anyWaiting && Hooks().SetupCurrentUndo)
                Hooks().SetupCurrentUndo(StrokeMadeMorph->GetOwnerObject(), KSN_UNDO_DEFORMATION, 1, GetName(), false);
        }
        StrokeMadeMorph = nullptr;
        // The stroke moved resolved positions step by step; undo and redo
        // resolve the whole mesh, so the stroke ends on that same resolve
        // and a step undone and redone gives back the very same positions.
        // Only meshes the stroke changed: a refused one (a stale morph) is left alone.
        for (TKSN_Mesh* stroked : StrokeDeformedMeshes) {
            TKSN_Object* object = stroked->GetOwnerObject();
            if (!object || object->Mesh.get() != stroked) continue;
            // On a welded mesh the iterations moved only each seam's master;
            // its duplicates (another body part's copy, kept in the morph and
            // in the files written from it) take the master's move here, so
            // nothing read without the weld finds the seam torn.
            if (stroked->Welded) {
                if (IsModellingTab())
                    stroked->TQORPolyMesh::UpdateWeldedVertices();
                else
                    stroked->UpdateWeldedMorph(stroked->GetCurrentMorph());
            }
            object->ResolveVertices(true);
            stroked->RecalculateNormals(true);
            stroked->OctreeBoundsChanged();
            // The levels were made from the shape before the stroke; left
            // so, the view would go on showing it.
            if (Hooks().BuildLevelsAgain && stroked->GetSubD(0)) Hooks().BuildLevelsAgain(stroked);
        }
        StrokeDeformedMeshes.clear();
    }
    return answer;
}

bool TKSN_Chisel::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    const bool hasUnion = Hooks().GetCurrentMorphUnionID && Hooks().GetCurrentMorphUnionID() != 0;
    if (!IsModellingTab() && !hasUnion) return false;
    return TKSN_Brush_V4::OnMotion(mesh, viewport, fx, fy);
}

// [SECTION] One mesh in one iteration

void TKSN_Chisel::PerformIterationOnMesh(TKSN_MeshRoot* mesh)
{
    // 1. The owner; the engine hands over owner meshes only (a subdivision
    // level's pick is mapped to its owner), so the arrays below are its own.
    DeformedMesh = nullptr;
    TKSN_Mesh* owner = mesh ? mesh->GetOwnerMesh() : nullptr;
    if (!owner || static_cast<TKSN_MeshRoot*>(owner) != mesh) return;
    const int axis = std::clamp(owner->symmetryAxis, 0, 2);
    IterationViewport = Hooks().GetCurrentViewport ? Hooks().GetCurrentViewport() : nullptr;
    const bool modelling = IsModellingTab();

    // 2. The current morph, the first time the stroke touches the mesh, and
    // its undo node, in the stroke's step once the stroke changes something.
    if (std::find(StrokeMeshes.begin(), StrokeMeshes.end(), owner) == StrokeMeshes.end()) {
        StrokeMeshes.push_back(owner);
        const uint32_t currentBefore = owner->CurrentMorphID;
        if (Hooks().CreateCurrentMorphForMeshIfNecessary) Hooks().CreateCurrentMorphForMeshIfNecessary(owner);
        if (owner->CurrentMorphID != currentBefore && !StrokeMadeMorph) StrokeMadeMorph = owner;
        // A morph the stroke cannot write into (IsRefusedMorph) gets no undo
        // node: an empty step would only cost the user the redo list.
        if (modelling || !IsRefusedMorph(owner)) {
            if (StrokeUndoOpen) {
                if (Hooks().SetupCurrentUndo)
                    Hooks().SetupCurrentUndo(owner->GetOwnerObject(), KSN_UNDO_DEFORMATION, 1, GetName(), false);
            } else {
                StrokeUndoPending.push_back(owner);
            }
        }
    }

    // 3. The fillers list the working side only; a vertex of the other side on
    // the list is a partner the last iteration appended, kept by the sticky
    // selection. It gets its copy again below and must not be listed twice.
    if (UseSymmetry && owner->activeVertexPartnerA) {
        const int32_t* first = owner->activeVertexPartnerA;
        int kept = 0;
        for (int i = 0; i < gAffectedVertexCount; ++i) {
            const int v = gAffectedVertices[i].Vertex;
            if (v >= 0 && v < owner->GetVCount() && first[v] != v) continue;
            gAffectedVertices[kept++] = gAffectedVertices[i];
        }
        gAffectedVertexCount = kept;
    }
    if (gAffectedVertexCount == 0) {
        OS.DebugMessage("No vertices were affected");
        return;
    }
    if (!IterationViewport) return;

    // 4. Strengths.
    const float totalStrength = GetTotalStrength();
    TotalStrengthB = GetTotalStrengthB();

    // 5. Where the deltas go.
    const int count = owner->GetVCount();
    TKSN_Morph* morph = nullptr;
    float* morphDeltas = nullptr;
    float morphFactor = 1.0f;
    if (!modelling) {
        morph = owner->GetCurrentMorph();
        if (IsRefusedMorph(owner)) {
            if (morph && owner->ResolveAllMorphs && std::fabs(morph->Strength) < 0.1f)
                OS.WarningMessageNoRepeat("%s", Lang.GetText(1080));
            return;
        }
        morphDeltas = morph->GetVertex(0);
        morphFactor = morph->Strength;
    }
    // Vertices are about to move: the step records the meshes as they were.
    OpenStrokeUndo(GetName());

    // 6. Kinds that aim along the surface need the normals of the shape as it is now.
    if (PreCalculateNormals()) RecalculateAffectedNormals(owner, owner->resolvedVertices, owner->polygonNormals,
                                                         owner->vertexNormals, true);

    // 7. The per-vertex scratch: the mesh's "Temp Morph" when it has one of the right size.
    IterationDeltas = nullptr;
    if (owner->TempMorph && owner->TempMorph->GetVCount() >= count) IterationDeltas = owner->TempMorph->GetVertex(0);
    if (!IterationDeltas) {
        if (ScratchDeltas.size() < size_t(3 * count)) ScratchDeltas.resize(size_t(3 * count));
        IterationDeltas = ScratchDeltas.data();
    }
    for (int i = 0; i < gAffectedVertexCount; ++i) {
        const int v = gAffectedVertices[i].Vertex;
        assert(v >= 0 && v < count && "the affected list indexes the mesh in hand");
        std::fill_n(IterationDeltas + 3 * size_t(v), 3, 0.0f);
    }

    // 8. The displacement of every listed vertex, by the kind's reference and rule.
    KSN_EnsureVertexPolygons(owner);
    CalculateDirection(owner, IterationViewport);
    DeformVertices(owner, totalStrength, morphDeltas);

    // 9. Symmetry: mirror partners get the displacement with the axis component negated.
    if (UseSymmetry) {
        const int32_t* first = owner->activeVertexPartnerA;
        const int32_t* second = owner->activeVertexPartnerB;
        const int before = gAffectedVertexCount;
        // The pairing takes the nearest mirrored vertex however far it is, so
        // a partner may be on the list already (a vertex on the plane, next
        // to a column a hair off it) or be the partner of two listed vertices.
        // Listed again, it would get its delta twice; it keeps the first one.
        // A hidden or locked partner is masked as the vertices under the
        // brush are: it takes no copy.
        owner->StartUsingCFlags(eCFlag_Channel_General);
        for (int i = 0; i < before; ++i) owner->CFlag_FlagVertex(eCFlag_Channel_General, gAffectedVertices[i].Vertex);
        for (int i = 0; i < before; ++i) {
            const int v = gAffectedVertices[i].Vertex;
            const float w = gAffectedVertices[i].Weight;
            const int m = second ? second[v] : v;
            const int r = first ? first[v] : v;
            float* d = IterationDeltas + 3 * size_t(v);
            if (m == r) {
                d[axis] = 0.0f;
            } else if (m != v && m >= 0 && m < count && !owner->CFlag_TestVertex(eCFlag_Channel_General, m) &&
                       !(owner->VertexInfo && (owner->VertexInfo[m].Flags & (QORPoly_Hidden | QORPoly_Locked)))) {
                if (gAffectedVertexCount >= gAffectedVertexCapacity) break;
                owner->CFlag_FlagVertex(eCFlag_Channel_General, m);
                float* md = IterationDeltas + 3 * size_t(m);
                std::copy_n(d, 3, md);
                md[axis] = -md[axis];
                AddAffectedVertex(m, w);
            }
        }
    }

    // 10, 11. Axis locks, then the deltas go into the morph (or the base) and the resolved vertices.
    float lock[3];
    AxisLocks(lock);
    for (int i = 0; i < gAffectedVertexCount; ++i) {
        const int v = gAffectedVertices[i].Vertex;
        assert(v >= 0 && v < count);
        float* d = IterationDeltas + 3 * size_t(v);
        for (int k = 0; k < 3; ++k) d[k] *= lock[k];
        float* resolved = owner->resolvedVertices + 3 * size_t(v);
        if (modelling) {
            float* base = owner->baseVertices + 3 * size_t(v);
            for (int k = 0; k < 3; ++k) {
                base[k] += d[k];
                resolved[k] += d[k];
            }
        } else {
            float* md = morphDeltas + 3 * size_t(v);
            for (int k = 0; k < 3; ++k) {
                md[k] += d[k];
                resolved[k] += morphFactor * d[k];
            }
        }
    }
    if (morph) owner->OnMorphChanged(morph);
    DeformedMesh = mesh;
    if (std::find(StrokeDeformedMeshes.begin(), StrokeDeformedMeshes.end(), owner) == StrokeDeformedMeshes.end())
        StrokeDeformedMeshes.push_back(owner);
}

void TKSN_Chisel::DeformVertices(TKSN_MeshRoot* mesh, float totalStrength, float* morphDeltas)
{
    for (int i = 0; i < gAffectedVertexCount; ++i) {
        const int v = gAffectedVertices[i].Vertex;
        const float w = gAffectedVertices[i].Weight;
        if (!mesh->CFlag_TestVertex(eCFlag_Channel_Brush, v)) mesh->CFlag_FlagVertex(eCFlag_Channel_Brush, v);
        float out[3] = {0, 0, 0};
        DeformVertex(mesh, IterationViewport, v, ChiselDirection, totalStrength * w, out,
                     mesh->resolvedVertices + 3 * size_t(v), morphDeltas ? morphDeltas + 3 * size_t(v) : nullptr, w);
        float* d = IterationDeltas + 3 * size_t(v);
        for (int k = 0; k < 3; ++k) d[k] += out[k];
        ++ChiseledVertexCount;
    }
}

void TKSN_Chisel::CalculateAveragePostionAndNormal(TKSN_MeshRoot* mesh)
{
    float centre[3] = {0, 0, 0}, normal[3] = {0, 0, 0}, sum = 0.0f;
    for (int i = 0; i < gAffectedVertexCount; ++i) {
        const int v = gAffectedVertices[i].Vertex;
        const float w = gAffectedVertices[i].Weight;
        for (int k = 0; k < 3; ++k) {
            centre[k] += w * mesh->resolvedVertices[3 * size_t(v) + k];
            if (mesh->vertexNormals) normal[k] += w * mesh->vertexNormals[3 * size_t(v) + k];
        }
        sum += w;
    }
    if (sum > 1e-30f)
        for (float& c : centre) c /= sum;
    const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (length > 1e-30f)
        for (float& n : normal) n /= length;
    std::copy_n(centre, 3, ChiselCentre);
    std::copy_n(normal, 3, ChiselDirection);
}

// [SECTION] After the work

void TKSN_Chisel::PostSmoothMesh(TKSN_MeshRoot* mesh, float* deltas)
{
    const float a = GetTotalStrengthPure(), b = GetPostSmoothStrength();
    if (a * b < 1e-30f) return;
    float lock[3];
    AxisLocks(lock);
    KSN_EnsureVertexPolygons(mesh);
    // Targets first, so that no vertex sees a neighbour already moved.
    std::vector<float> targets(3 * size_t(mesh->GetVCount()));
    for (int i = 0; i < gAffectedVertexCount; ++i) {
        const int v = gAffectedVertices[i].Vertex;
        float* t = targets.data() + 3 * size_t(v);
        if (!NeighbourAverage(mesh, v, t)) std::copy_n(mesh->resolvedVertices + 3 * size_t(v), 3, t);
    }
    for (int i = 0; i < gAffectedVertexCount; ++i) {
        const int v = gAffectedVertices[i].Vertex;
        const float f = std::min(10.0f * gAffectedVertices[i].Weight, 1.0f) * b * a;
        float* p = mesh->resolvedVertices + 3 * size_t(v);
        const float* t = targets.data() + 3 * size_t(v);
        for (int k = 0; k < 3; ++k) {
            const float d = (t[k] - p[k]) * f * lock[k];
            deltas[3 * size_t(v) + k] += d;
            p[k] += d;
        }
    }
}

void RecalculateAffectedNormals(TKSN_MeshRoot* mesh, float*, float*, float*, bool)
{
    if (!mesh->polygonNormals || !mesh->vertexNormals) return;
    KSN_EnsureVertexPolygons(mesh);
    mesh->StartUsingCFlags(eCFlag_Channel_General);
    for (int i = 0; i < gAffectedVertexCount; ++i) {
        const int* row = mesh->vertexPolygons[gAffectedVertices[i].Vertex];
        for (int k = 1; k <= row[0]; ++k)
            if (!mesh->CFlag_TestPolygon(eCFlag_Channel_General, row[k])) {
                mesh->CFlag_FlagPolygon(eCFlag_Channel_General, row[k]);
                mesh->RecalculatePolyNormal(row[k]);
            }
    }
    // Every corner of a recomputed polygon, not only the listed vertices:
    // a neighbour outside the brush sums a polygon normal that just changed,
    // and left alone it would keep the shading of the old shape until the
    // next whole-mesh pass (after an undo and redo the same shape would then
    // shade differently).
    for (int i = 0; i < gAffectedVertexCount; ++i) {
        const int* row = mesh->vertexPolygons[gAffectedVertices[i].Vertex];
        for (int k = 1; k <= row[0]; ++k)
            for (int c = 0; c < mesh->vGetPolyN(row[k]); ++c) {
                const int q = mesh->vGetPolyV(row[k], c);
                if (q < 0 || q >= mesh->GetVCount() || mesh->CFlag_TestVertex(eCFlag_Channel_General, q)) continue;
                mesh->CFlag_FlagVertex(eCFlag_Channel_General, q);
                mesh->RecalculateVertexNormal(q);
            }
    }
}

void TKSN_Chisel::UpdateMeshAfterIteration(TKSN_MeshRoot* mesh)
{
    // A mesh the iteration left alone (a morph too weak to edit, or shorter
    // than the mesh) keeps its morph and positions: smoothing would write
    // into it all the same, past the end of a short one.
    if (!mesh || mesh != DeformedMesh || gAffectedVertexCount == 0) return;
    float* deltas = mesh->GetCurrentDeltas();
    if (!deltas) return;
    PostSmoothMesh(mesh, deltas);
    RecalculateAffectedNormals(mesh, mesh->resolvedVertices, mesh->polygonNormals, mesh->vertexNormals, true);

    // The octree's bounds grow around the moved vertices and their polygons' normals.
    if (!mesh->IsOctreeValid()) mesh->BuildOctree();
    if (!mesh->IsOctreeValid() || !mesh->polygonLeafIndex) return;
    ClearOctreeFlags(mesh->octreeRoot.get());
    mesh->StartUsingCFlags(eCFlag_Channel_General);
    const int leaves = int(mesh->leafList.size());
    for (int i = 0; i < gAffectedVertexCount; ++i) {
        const int v = gAffectedVertices[i].Vertex;
        const float* p = mesh->resolvedVertices + 3 * size_t(v);
        const int* row = mesh->vertexPolygons[v];
        for (int k = 1; k <= row[0]; ++k) {
            const int polygon = row[k];
            if (mesh->IsPolyHidden(polygon) || mesh->CFlag_TestPolygon(eCFlag_Channel_General, polygon)) continue;
            mesh->CFlag_FlagPolygon(eCFlag_Channel_General, polygon);
            const int leaf = mesh->polygonLeafIndex[polygon];
            if (leaf < 0 || leaf >= leaves) continue;
            const float* n = mesh->polygonNormals + 3 * size_t(polygon);
            // A node met before still grows when this vertex or normal lies
            // outside it; the climb stops at the first node that needs nothing.
            for (TQOROctreeNode<int>* node = mesh->leafList[size_t(leaf)]; node; node = node->Parent) {
                bool grew = false;
                for (int c = 0; c < 3; ++c) {
                    grew |= p[c] < node->ContentMin[c] || p[c] > node->ContentMax[c] || n[c] < node->NormalMin[c] ||
                            n[c] > node->NormalMax[c];
                    node->ContentMin[c] = std::min(node->ContentMin[c], p[c]);
                    node->ContentMax[c] = std::max(node->ContentMax[c], p[c]);
                    node->NormalMin[c] = std::min(node->NormalMin[c], n[c]);
                    node->NormalMax[c] = std::max(node->NormalMax[c], n[c]);
                }
                if (node->BoundsDone && !grew) break;
                node->BoundsDone = true;
                mesh->InvalidateOctreeNodeDisplay(node, false);
            }
        }
    }
    // The polygons around the neighbours whose normals changed draw with
    // them: their cached lists go too (their bounds did not change).
    for (int i = 0; i < gAffectedVertexCount; ++i) {
        const int* row = mesh->vertexPolygons[gAffectedVertices[i].Vertex];
        for (int k = 1; k <= row[0]; ++k)
            for (int c = 0; c < mesh->vGetPolyN(row[k]); ++c) {
                const int q = mesh->vGetPolyV(row[k], c);
                if (q < 0 || q >= mesh->GetVCount() || mesh->CFlag_TestVertex(eCFlag_Channel_General, q)) continue;
                mesh->CFlag_FlagVertex(eCFlag_Channel_General, q);
                const int* around = mesh->vertexPolygons[q];
                for (int j = 1; j <= around[0]; ++j) {
                    const int polygon = around[j];
                    if (mesh->IsPolyHidden(polygon) || mesh->CFlag_TestPolygon(eCFlag_Channel_General, polygon))
                        continue;
                    mesh->CFlag_FlagPolygon(eCFlag_Channel_General, polygon);
                    const int leaf = mesh->polygonLeafIndex[polygon];
                    if (leaf < 0 || leaf >= leaves) continue;
                    for (TQOROctreeNode<int>* node = mesh->leafList[size_t(leaf)]; node && !node->BoundsDone;
                         node = node->Parent) {
                        node->BoundsDone = true;
                        mesh->InvalidateOctreeNodeDisplay(node, false);
                    }
                }
            }
    }
}
