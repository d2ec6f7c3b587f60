// The sculpt brush's dab as named steps: activation, the scratch records,
// the per-dab sequence, the deform functions, blending, applying, normals and
// the refresh of another level's octree.
//
// [SECTION] Scratch records and activation
// [SECTION] One dab
// [SECTION] Deformation
// [SECTION] Blending and applying
// [SECTION] Normals and octrees
#include "KSN_SculptBrush.h"
#include "KSN_SculptBrush_Internal.h"

#include "KSN_Layer.h"
#include "KSN_Mesh.h"
#include "KSN_MeshRoot.h"
#include "KSN_SubDMesh.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QORMemory.h"
#include "QORThreads.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <vector>

using namespace KSN_SculptInternal;

// [SECTION] Scratch records and activation

float* TempSculptDisplacements = nullptr;
int32_t TempSculptDisplacementCount = 0;

namespace {

constexpr size_t kRecordFloats = 4;

// The records the last deformation wrote: every other record is 0, so the
// next dab's reset clears only these instead of the whole scratch.
std::vector<int32_t> WrittenRecords;

float* RecordOf(int v)
{
    return TempSculptDisplacements + kRecordFloats * size_t(v);
}

} // namespace

void KSN_SizeSculptDisplacements(int count)
{
    count = std::max(count, 0);
    if (TempSculptDisplacements && TempSculptDisplacementCount == count) return;
    QORfree(TempSculptDisplacements);
    TempSculptDisplacements = nullptr;
    TempSculptDisplacementCount = 0;
    WrittenRecords.clear();
    if (count == 0) return;
    const size_t bytes = size_t(count) * kRecordFloats * sizeof(float);
    TempSculptDisplacements = static_cast<float*>(QORalloc(bytes));
    memset_Multithread(TempSculptDisplacements, 0, bytes);
    TempSculptDisplacementCount = count;
}

float KSN_SculptViewAspect(TKSN_Viewport* viewport)
{
    return viewport && viewport->Aspect > 1e-30f ? viewport->Aspect : 1.0f;
}

void TKSN_SculptBrush::OnActivate(TKSN_Mesh* mesh)
{
    TKSN_Brush::OnActivate(mesh);
    // The developer keys (b, m, n) reach a tool only while it holds the focus.
    OS.WarningMessage("Temp using GiveToolFocus for sculpt brushes for using hotkeys...");
    if (const auto give = KSN_GetToolProjectHooks().GiveToolFocus) give();
}

void TKSN_SculptBrush::OnDeactivate(TKSN_Mesh* mesh)
{
    TKSN_Brush::OnDeactivate(mesh);
    OS.WarningMessage("Temp using GiveToolFocus for sculpt brushes for using hotkeys...");
    if (const auto clear = KSN_GetToolProjectHooks().ClearToolFocus) clear();
}

void TKSN_SculptBrush::BeforeUse()
{
    const auto& hooks = KSN_GetToolProjectHooks();
    std::vector<TKSN_Mesh*> meshes;
    if (hooks.GetMeshes) hooks.GetMeshes(meshes);
    int most = 0;
    for (TKSN_Mesh* m : meshes) {
        if (!m) continue;
        most = std::max(most, m->GetVCount());
        if (TKSN_SubDMesh* top = m->GetSubD_MaxLevel()) most = std::max(most, top->GetVCount());
    }
    KSN_SizeSculptDisplacements(most);
    if (hooks.BeginSculptStroke) hooks.BeginSculptStroke();
}

// [SECTION] One dab

float TKSN_SculptBrush::ScaleAmplitude(TKSN_MeshRoot* level)
{
    return DabAmplitude * (DisplacementProportionalToMeshDiameter() ? level->boundsDiagonal : 1.0f);
}

bool TKSN_SculptBrush::PerformSculptIteration(TKSN_Mesh* /*mesh*/, TKSN_Viewport* viewport, float fx, float fy)
{
    const auto& hooks = KSN_GetToolProjectHooks();
    TKSN_LayerDefinition* layer = hooks.GetCurrentSculptLayer ? hooks.GetCurrentSculptLayer() : nullptr;
    if (!layer) {
        OS.WarningMessageNoRepeat("Please select or create a displacement layer");
        return false;
    }
    if (layer->IsLocked()) {
        OS.WarningMessageNoRepeat("The displacement layer '%s' is locked", layer->GetName());
        return false;
    }
    if (layer->IsHidden()) {
        OS.WarningMessageNoRepeat("The displacement layer '%s' is hidden", layer->GetName());
        return false;
    }
    // Taken at every dab: the image is the project's and may be replaced
    // between strokes. Without one a dab uses a full shape (every texel 255).
    BrushShape = nullptr;
    BrushShapeWidth = BrushShapeHeight = 0;
    if (hooks.GetBrushShapeImage) BrushShape = hooks.GetBrushShapeImage(BrushShapeWidth, BrushShapeHeight);
    if (!BrushShape) BrushShapeWidth = BrushShapeHeight = 0;

    DabAmplitude = SculptBlendMode == 2 ? PerDabDisplacement : 1.0f;
    // Pen pressure counts once, through the effective strength that scales
    // each vertex's change; the amplitude stays unscaled.
    // The input routing stores the modifiers of every event before it reaches
    // the tool, so this is Alt at this dab's event (and readable headless).
    if (OS.IsAltHeld()) DabAmplitude = -DabAmplitude;
    if (viewport) viewport->SetRenderedSceneStatus(2);
    // The brush tiling is made ready for this viewport at every dab; the
    // texture's coordinates are those of the current viewport.
    int textureWidth = 0, textureHeight = 0;
    const unsigned char* texture =
        hooks.PrepareSculptBrushTexture ? hooks.PrepareSculptBrushTexture(viewport, textureWidth, textureHeight) : nullptr;
    if (!hooks.GetTiledUVMapForVertex || textureWidth <= 0 || textureHeight <= 0) texture = nullptr;
    TKSN_Viewport* tilingView = hooks.GetCurrentViewport ? hooks.GetCurrentViewport() : nullptr;
    if (!tilingView) tilingView = viewport;

    std::vector<TKSN_Mesh*> meshes;
    if (hooks.GetMeshes) hooks.GetMeshes(meshes);
    for (TKSN_Mesh* m : meshes) {
        if (!m) continue;
        // Layer data hold displacements of the highest level, and only
        // levels resolve them. A mesh without levels is left alone even when
        // a map left by levels a model edit dropped has as many entries as
        // its vertices: they are other vertices, and the mesh's next resolve
        // would take the dab away without an undo step.
        TKSN_SubDMesh* top = m->GetSubD_MaxLevel();
        if (!top) continue;
        TKSN_MeshRoot* level = top;
        float* deltas = hooks.GetSculptLayerDeltas ? hooks.GetSculptLayerDeltas(m, level->GetVCount(), true) : nullptr;
        if (!deltas || !level->resolvedVertices) continue;
        if (!level->vertexPolygons.IsFinalized()) level->BuildVertexPolygons();

        bool flipped = false;
        const int32_t* partners = nullptr;
        if ((Flags & 0x10) && hooks.IsSymmetryOn && hooks.IsSymmetryOn(m, flipped))
            partners = KSN_GetSculptSymmetryPartners(level, m, flipped);
        Dab = TKSN_SculptDab();
        if (texture) {
            Dab.Texture = texture;
            Dab.TextureWidth = textureWidth;
            Dab.TextureHeight = textureHeight;
            Dab.TextureCoordinates = [tiled = hooks.GetTiledUVMapForVertex, tilingView](int v, const float* base,
                                                                                       float* uv) {
                tiled(tilingView, uv, base, base, v);
            };
        }
        Dab.Kind = GetKind();
        Dab.Strength = GetEffectiveStrength();
        Dab.PostSmooth = PostSmooth;
        Dab.BlendType = layer->GetCurrentBlendType();
        Dab.LayerStrength = layer->GetStrength();
        Dab.Partners = partners;
        Dab.Axis = std::clamp(int(m->symmetryAxis), 0, 2);
        Dab.PlaneOffset = m->symmetryOffset;
        Dab.PlaneTolerance = std::max(level->boundsDiagonal, 1e-6f) * 1e-5f;
        // The side the deformers work on (the viewport's hint marks the
        // other): below the plane unless the sides trade roles.
        Dab.NegativeSideWorks = !flipped;
        LayerDeltas = deltas;

        if (UseOneHandOut) {
            PrepareAffectedList(m, true);
            ScaledAmplitude = ScaleAmplitude(level);
            Dab.Amplitude = ScaledAmplitude;
            if (SearchAndApplyDab(level, viewport, fx, fy, deltas, Dab)) {
                // The sculpted box only matters to another level on display.
                if (m->GetSubD_Current() && m->GetSubD_Current() != level) {
                    SculptedBox(level);
                    RefreshShownLevel(level, m);
                }
                continue;
            }
        }
        PreProcessMesh(level, viewport, fx, fy, m);
        DeformMesh(level, viewport, fx, fy);
        PostProcessMesh(level, viewport, m);
    }
    return true;
}

void TKSN_SculptBrush::PreProcessMesh(TKSN_MeshRoot* level, TKSN_Viewport* viewport, float fx, float fy,
                                      TKSN_Mesh* mesh)
{
    if (mesh)
        PrepareAffectedList(mesh, true);
    else
        PrepareAffectedList(level);
    ScaledAmplitude = ScaleAmplitude(level);
    Dab.Amplitude = ScaledAmplitude;
    GenerateAffectedLists(level, viewport, fx, fy);
    if (Dab.Partners && level->baseVertices) {
        // The leaves of the search's entries are noted before the runs break up.
        FillNodeOfVertex();
        // Only the working side (and the plane) is worked on; the other
        // side follows as the mirror image.
        const int axis = std::clamp(Dab.Axis, 0, 2);
        int kept = 0;
        for (int k = 0; k < gAffectedVertexCount; ++k) {
            const float side = level->baseVertices[3 * gAffectedVertices[k].Vertex + axis] - Dab.PlaneOffset;
            if (Dab.NegativeSideWorks ? side <= Dab.PlaneTolerance : side >= -Dab.PlaneTolerance)
                gAffectedVertices[kept++] = gAffectedVertices[k];
        }
        gAffectedVertexCount = kept;
        // The search's runs no longer line up; partners come after the kept entries.
        ListedBySearch = kept;
        ListInLeafOrder = false;
    }
    std::copy(NormalSum, NormalSum + 3, Dab.Normal);
}

void TKSN_SculptBrush::PostProcessMesh(TKSN_MeshRoot* level, TKSN_Viewport* /*viewport*/, TKSN_Mesh* mesh)
{
    TKSN_SubDMesh* top = mesh ? mesh->GetSubD_MaxLevel() : nullptr;
    TKSN_MeshRoot* highest = top ? static_cast<TKSN_MeshRoot*>(top) : level;
    BlendDeltas(level);
    ApplyDeltasToMesh(highest);
    RecalculateNormalsAfterSculpt(highest);
    UpdateOctreeNodeBounds(highest);
    RefreshShownLevel(highest, mesh);
}

void TKSN_SculptBrush::SculptedBox(TKSN_MeshRoot* level)
{
    for (int i = 0; i < 3; ++i) oMin_Sculpted[i] = oMax_Sculpted[i] = 0.0f;
    if (gAffectedVertexCount <= 0 || !level->baseVertices) return;
    const float* base = level->baseVertices;
    std::copy(base + 3 * gAffectedVertices[0].Vertex, base + 3 * gAffectedVertices[0].Vertex + 3, oMin_Sculpted);
    std::copy(oMin_Sculpted, oMin_Sculpted + 3, oMax_Sculpted);
    for (int k = 1; k < gAffectedVertexCount; ++k)
        GrowBox(oMin_Sculpted, oMax_Sculpted, base + 3 * gAffectedVertices[k].Vertex);
}

void TKSN_SculptBrush::RefreshShownLevel(TKSN_MeshRoot* level, TKSN_Mesh* mesh)
{
    // Another level on display shares the positions; its octree follows
    // around what the dab reached.
    TKSN_SubDMesh* shown = mesh ? mesh->GetSubD_Current() : nullptr;
    if (!shown || shown == level) return;
    float diagonal = 0.0f;
    for (int i = 0; i < 3; ++i)
        diagonal += (oMax_Sculpted[i] - oMin_Sculpted[i]) * (oMax_Sculpted[i] - oMin_Sculpted[i]);
    const float margin = std::max(0.05f * std::sqrt(diagonal), 0.001f * shown->boundsDiagonal);
    InvalidateOctreeInBoxAfterSculptingIteration(shown, oMin_Sculpted, oMax_Sculpted, margin, true);
}

// [SECTION] Deformation

void TKSN_SculptBrush::DeformMesh(TKSN_MeshRoot* level, TKSN_Viewport* viewport, float fx, float fy)
{
    DeformMeshWithFunc(level, viewport, fx, fy, GetDeformFunc());
}

void TKSN_SculptBrush::DeformMeshWithFunc(TKSN_MeshRoot* level, TKSN_Viewport* viewport, float /*fx*/,
                                          float /*fy*/, TKSN_SculptDeformFunc func)
{
    assert(func && "DeformMeshWithFunc needs a deform function");
    // The scratch covers the level (a dab without BeforeUse, or a level that
    // grew since); only the records of the last dab can be other than 0.
    if (TempSculptDisplacementCount < level->GetVCount()) KSN_SizeSculptDisplacements(level->GetVCount());
    for (const int32_t v : WrittenRecords)
        if (v < TempSculptDisplacementCount) std::fill(RecordOf(v), RecordOf(v) + kRecordFloats, 0.0f);
    WrittenRecords.assign(size_t(gAffectedVertexCount), 0);
    for (int k = 0; k < gAffectedVertexCount; ++k) WrittenRecords[size_t(k)] = gAffectedVertices[k].Vertex;

    float start[3] = {0, 0, 0};
    if (gAffectedVertexCount > 0 && level->baseVertices)
        std::copy(level->baseVertices + 3 * gAffectedVertices[0].Vertex,
                  level->baseVertices + 3 * gAffectedVertices[0].Vertex + 3, start);
    // One record a block of the list; each grows its own box, merged here after the wait.
    // (A list run on this thread alone is one block; the records it leaves
    // unused hold the start box.) The vertices are flagged in channel 1,
    // which the search started.
    TKSN_SculptWorkRecord unused{level, viewport, this, 0, 0, {start[0], start[1], start[2]},
                                 {start[0], start[1], start[2]}};
    std::vector<TKSN_SculptWorkRecord> records(size_t((gAffectedVertexCount + kRangeBlock - 1) / kRangeBlock),
                                               unused);
    ForRanges(gAffectedVertexCount, [&](int first, int end) {
        TKSN_SculptWorkRecord& record = records[size_t(first / kRangeBlock)];
        record.First = first;
        record.End = end;
        func(&record);
    });
    std::copy(start, start + 3, oMin_Sculpted);
    std::copy(start, start + 3, oMax_Sculpted);
    for (const TKSN_SculptWorkRecord& record : records) {
        GrowBox(oMin_Sculpted, oMax_Sculpted, record.Min);
        GrowBox(oMin_Sculpted, oMax_Sculpted, record.Max);
    }
}

namespace {

// The deform functions' common walk: kind decides the vector.
void* DeformRange(void* data, eKSN_SculptKind kind)
{
    auto* record = static_cast<TKSN_SculptWorkRecord*>(data);
    TKSN_MeshRoot* level = record->Level;
    const TKSN_SculptBrush& brush = *record->Brush;
    const TKSN_SculptDab& dab = brush.Dab;
    const float* deltas = brush.LayerDeltas;
    const float smooth = kind == eKSN_SculptKind::Sculpt ? PostSmoothShare(dab) : 0.0f;
    static constexpr float kNone[3] = {0, 0, 0};
    for (int k = record->First; k < record->End; ++k) {
        const int v = gAffectedVertices[k].Vertex;
        if (level->baseVertices) GrowBox(record->Min, record->Max, level->baseVertices + 3 * v);
        float* out = RecordOf(v);
        KindVector(kind, level, v, deltas ? deltas + 3 * v : kNone, dab.Normal, dab, smooth, out);
        out[3] = gAffectedVertices[k].Weight;
        level->CFlag_FlagVertex(eCFlag_Channel_General, v);
    }
    return nullptr;
}

} // namespace

void* TKSN_SculptBrush::DeformAffectedList_Normal_Func(void* record)
{
    return DeformRange(record, eKSN_SculptKind::Sculpt);
}

void* TKSN_SculptBrush::DeformAffectedList_Erase_Func(void* record)
{
    return DeformRange(record, eKSN_SculptKind::Eraser);
}

void* TKSN_SculptBrush::DeformAffectedList_Smooth_Func(void* record)
{
    return DeformRange(record, eKSN_SculptKind::Smooth);
}

// [SECTION] Blending and applying

void TKSN_SculptBrush::BlendDeltas(TKSN_MeshRoot* level)
{
    if (!LayerDeltas || !TempSculptDisplacements) return;
    const bool texture = HasTexture(Dab);
    ForRanges(gAffectedVertexCount, [&](int first, int end) {
        for (int k = first; k < end; ++k) {
            const int v = gAffectedVertices[k].Vertex;
            float* record = RecordOf(v);
            NewDelta(Dab.Kind, Dab, level, v, Share(Dab, record[3]), LayerDeltas + 3 * v, record, texture, record);
        }
    });
}

void TKSN_SculptBrush::ApplyDeltasToMesh(TKSN_MeshRoot* level)
{
    if (!LayerDeltas || !TempSculptDisplacements || !level->resolvedVertices) return;
    const int axis = std::clamp(Dab.Axis, 0, 2);
    const float s = Dab.LayerStrength;
    const int listed = gAffectedVertexCount;
    ForRanges(listed, [&](int first, int end) {
        for (int k = first; k < end; ++k) {
            const int v = gAffectedVertices[k].Vertex;
            float* D = LayerDeltas + 3 * v;
            float* R = level->resolvedVertices + 3 * v;
            float* n = RecordOf(v);
            if (Dab.Partners && OnSymmetryPlane(level, v, Dab)) n[axis] = D[axis];
            for (int i = 0; i < 3; ++i) {
                const float change = n[i] - D[i];
                // The record keeps the change, for the partners below.
                R[i] += s * change;
                D[i] = n[i];
                n[i] = change;
            }
        }
    });
    if (!Dab.Partners) return;
    MirrorToPartners(level, LayerDeltas, gAffectedVertices, listed, Dab,
                     [](int k) -> const float* { return RecordOf(gAffectedVertices[k].Vertex); });
    AddPartnersToLists(level, Dab.Partners);
}

// [SECTION] Normals and octrees

void TKSN_SculptBrush::RecalculateNormalsAfterSculpt(TKSN_MeshRoot* level)
{
    KSN_RecalculateNormalsAfterSculpt(level, gAffectedVertices, gAffectedVertexCount, gAffectedPolygons,
                                      gAffectedPolygonCount);
}

void TKSN_SculptBrush::UpdateOctreeNodeBoundsForNode(TKSN_MeshRoot* mesh, TQOROctreeNode<int>* node,
                                                     bool recomputeNormals)
{
    const int32_t* visible = mesh->visibleVertices;
    const bool rows = mesh->vertexPolygons.IsFinalized() && mesh->polygonNormals;
    for (int k = node->VertexBegin; k < node->VertexEnd; ++k) {
        const int v = visible ? visible[k] : k;
        if (v < 0 || v >= mesh->GetVCount()) continue;
        GrowBox(node->ContentMin, node->ContentMax, mesh->resolvedVertices + 3 * v);
        if (!rows || v >= mesh->vertexPolygons.GetRowCount()) continue;
        const int* row = mesh->vertexPolygons[v];
        for (int j = 1; j <= row[0]; ++j) {
            if (recomputeNormals) mesh->RecalculatePolyNormal(row[j]);
            GrowBox(node->NormalMin, node->NormalMax, mesh->polygonNormals + 3 * row[j]);
        }
    }
    GrowAncestors({node});
}

namespace {

bool CellMeetsBox(const TQOROctreeNode<int>* node, const float* lo, const float* hi)
{
    for (int i = 0; i < 3; ++i)
        if (node->CubeMax[i] < lo[i] || node->CubeMin[i] > hi[i]) return false;
    return true;
}

} // namespace

void TKSN_SculptBrush::InvalidateOctreeInBoxAfterSculptingIteration(TKSN_MeshRoot* mesh, const float* min,
                                                                    const float* max, float margin,
                                                                    bool recomputeNormals)
{
    if (!mesh) return;
    if (!mesh->IsOctreeValid()) mesh->BuildOctree();
    if (!mesh->octreeRoot) return;
    std::copy(min, min + 3, InvalidateOctreeMin);
    std::copy(max, max + 3, InvalidateOctreeMax);
    InvalidateOctreeInBoxAfterSculptingIteration_Pass1(mesh->octreeRoot.get(), min, max);
    for (int i = 0; i < 3; ++i) {
        InvalidateOctreeMin[i] -= margin;
        InvalidateOctreeMax[i] += margin;
    }
    InvalidateOctreeInBoxAfterSculptingIteration_Pass2(mesh, mesh->octreeRoot.get(), InvalidateOctreeMin,
                                                       InvalidateOctreeMax, recomputeNormals);
}

void TKSN_SculptBrush::InvalidateOctreeInBoxAfterSculptingIteration_Pass1(TQOROctreeNode<int>* node,
                                                                          const float* min, const float* max)
{
    if (!node || !CellMeetsBox(node, min, max)) return;
    if (!node->HasChildren()) {
        GrowBox(InvalidateOctreeMin, InvalidateOctreeMax, node->CubeMin);
        GrowBox(InvalidateOctreeMin, InvalidateOctreeMax, node->CubeMax);
    }
    for (auto& child : node->Children) InvalidateOctreeInBoxAfterSculptingIteration_Pass1(child.get(), min, max);
}

void TKSN_SculptBrush::InvalidateOctreeInBoxAfterSculptingIteration_Pass2(TKSN_MeshRoot* mesh,
                                                                          TQOROctreeNode<int>* node,
                                                                          const float* min, const float* max,
                                                                          bool recomputeNormals)
{
    if (!node || !CellMeetsBox(node, min, max)) return;
    mesh->InvalidateOctreeNodeDisplay(node, false);
    if (!node->HasChildren()) UpdateOctreeNodeBoundsForNode(mesh, node, recomputeNormals);
    for (auto& child : node->Children)
        InvalidateOctreeInBoxAfterSculptingIteration_Pass2(mesh, child.get(), min, max, recomputeNormals);
}

// [SECTION] Brush rectangle and vertex weights

void TKSN_SculptBrush::SetMinMaxAffectedUV(TKSN_Viewport* viewport, float fx, float fy)
{
    const float s = GetEffectiveSize();
    const float aspect = KSN_SculptViewAspect(viewport);
    AffectedMin[0] = fx - s;
    AffectedMin[1] = fy - s / aspect;
    AffectedMax[0] = fx + s;
    AffectedMax[1] = fy + s / aspect;
}

bool TKSN_SculptBrush::GetBrushFactorForPoint(float& factor, TKSN_MeshRoot* /*mesh*/, TKSN_Viewport* viewport,
                                              const float* p, float fx, float fy, const float* normal, int fade)
{
    const float s = GetEffectiveSize();
    const float aspect = KSN_SculptViewAspect(viewport);
    factor = 0.0f;
    const float dx = p[0] - fx, dy = (p[1] - fy) * aspect;
    if (std::sqrt(dx * dx + dy * dy) > s * 1.42f) return false;
    factor = GetAmplitude(fx, fy, p[0], p[1], s, aspect);
    if (fade == -1 && normal) {
        TKSN_StrokeSettings settings;
        if (const auto read = KSN_GetToolProjectHooks().GetStrokeSettings) read(settings);
        if (settings.DoAngleFade) {
            // The view direction toward the viewer, as the vertex search takes it.
            float view[3] = {0.0f, 0.0f, 1.0f};
            if (viewport)
                for (int i = 0; i < 3; ++i) view[i] = viewport->ModelViewMatrix[4 * i + 2];
            factor *= GetFadeByAngleFactor(settings.FadeCutoff, settings.FadeFalloff, view, normal);
        }
    }
    return factor > 1e-30f;
}
