// The polygon reduction tool (see KSN_PolygonReductionModeler.h).
//
// Index: [SECTION] Tool · Command · Execute · Passes · Clicks and preview
#include "KSN_PolygonReductionModeler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numeric>

#include "KSN_Deformer.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Parameter.h"
#include "KSN_PolygonJoin.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QORLanguage.h"
#include "QORMemory.h"
#include "QORString.h"

namespace {

constexpr int kNameText = 835;            // "Polygon Reduction"
constexpr int kHintText = 836;
constexpr int kReducedInObjectsText = 286;   // "Reduced %d (of %d) polygons in %d objects"
constexpr int kReducedText = 287;            // "Reduced %d (of %d) polygons"
constexpr int kNothingReducedText = 288;     // "No polygons were reduced"
constexpr const char* kUndoMessage = "Reduce Polygons";
constexpr float kJoined = 0.299f;            // a polygon takes part above this weight
constexpr float kSelected = 0.0499f;         // a polygon counts for the selection's box above this
constexpr int kMaxPasses = 1000;
constexpr int kSeed = 90210;

// The symmetry reading of one mesh: master side through the first active
// maps, partners through the second; everything is its own without maps.
struct TSides {
    TKSN_Mesh* Mesh;
    int VertexMaster(int v) const
    {
        const int32_t* map = Mesh->activeVertexPartnerA;
        if (!map || v < 0 || v >= Mesh->vertexCount) return v;
        return map[v] >= 0 && map[v] < Mesh->vertexCount ? map[v] : v;
    }
    int VertexPartner(int v) const
    {
        const int32_t* map = Mesh->activeVertexPartnerB;
        if (!map || v < 0 || v >= Mesh->vertexCount) return v;
        return map[v] >= 0 && map[v] < Mesh->vertexCount ? map[v] : v;
    }
    int PolygonMaster(int p) const
    {
        const int32_t* map = Mesh->activePolygonPartnerA;
        if (!map || p < 0 || p >= Mesh->polygonCount) return p;
        return map[p] >= 0 && map[p] < Mesh->polygonCount ? map[p] : p;
    }
    int PolygonPartner(int p) const
    {
        const int32_t* map = Mesh->activePolygonPartnerB;
        if (!map || p < 0 || p >= Mesh->polygonCount) return p;
        return map[p] >= 0 && map[p] < Mesh->polygonCount ? map[p] : p;
    }
    bool OnMasterSide(int v) const { return VertexMaster(v) == v; }
    bool OnCentreLine(int v) const { return VertexMaster(v) == v && VertexPartner(v) == v; }
};

// A corner's vertex, read through the weld map while the mesh is welded.
int Corner(TKSN_Mesh* mesh, const TQORPolygon& polygon, int c)
{
    const int v = polygon.Points[c].V;
    return v >= 0 && v < mesh->vertexCount ? mesh->GetEffectiveVertex(v) : v;
}

// Diagonal of the box around points, at least the minimum edge length.
struct TBox {
    float Min[3] = {1e30f, 1e30f, 1e30f}, Max[3] = {-1e30f, -1e30f, -1e30f};
    bool Any = false;
    void Add(const float* p)
    {
        for (int k = 0; k < 3; ++k) {
            Min[k] = std::min(Min[k], p[k]);
            Max[k] = std::max(Max[k], p[k]);
        }
        Any = true;
    }
    float Diagonal() const
    {
        if (!Any) return 0.0f;
        const float d[3] = {Max[0] - Min[0], Max[1] - Min[1], Max[2] - Min[2]};
        return std::max(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), PolyReductionMinimumEdgeLengthValue);
    }
};

void AddCorners(TBox& box, TKSN_Mesh* mesh, const TQORPolygon& polygon)
{
    for (int c = 0; c < polygon.Count; ++c) {
        const int v = Corner(mesh, polygon, c);
        if (v >= 0 && v < mesh->vertexCount) box.Add(mesh->resolvedVertices + 3 * size_t(v));
    }
}

// Unit normal by Newell's method from the resolved positions.
void Normal(TKSN_Mesh* mesh, const TQORPolygon& polygon, float* n)
{
    n[0] = n[1] = n[2] = 0.0f;
    for (int c = 0; c < polygon.Count; ++c) {
        const int a = Corner(mesh, polygon, c), b = Corner(mesh, polygon, (c + 1) % polygon.Count);
        if (a < 0 || a >= mesh->vertexCount || b < 0 || b >= mesh->vertexCount) continue;
        const float* u = mesh->resolvedVertices + 3 * size_t(a);
        const float* w = mesh->resolvedVertices + 3 * size_t(b);
        n[0] += (u[1] - w[1]) * (u[2] + w[2]);
        n[1] += (u[2] - w[2]) * (u[0] + w[0]);
        n[2] += (u[0] - w[0]) * (u[1] + w[1]);
    }
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 1e-30f)
        for (int k = 0; k < 3; ++k) n[k] /= length;
}

// The texture vertex with which polygon p uses v: the last corner with it, -1 without.
int TextureVertexAt(TKSN_Mesh* mesh, int p, int v)
{
    const TQORPolygon& polygon = mesh->Polygons[p];
    int t = -1;
    for (int c = 0; c < polygon.Count; ++c)
        if (Corner(mesh, polygon, c) == v) t = polygon.Points[c].VT;
    return t;
}

void SetMinimumEdgeLength(TKSN_Mesh* mesh)
{
    TBox box;
    for (int v = 0; v < mesh->vertexCount; ++v) box.Add(mesh->baseVertices + 3 * size_t(v));
    // The raw diagonal: the minimum must not raise its own measure.
    PolyReductionMinimumEdgeLengthValue = 0.0f;
    PolyReductionMinimumEdgeLengthValue = 1e-8f * box.Diagonal();
}

} // namespace

bool EdgeWithLength_CompareScores(const TKSN_PolyReduceEdge& a, const TKSN_PolyReduceEdge& b)
{
    return b.Score > a.Score;
}

// ============================================================================
// [SECTION] Tool
// ============================================================================

TKSN_PolygonReductionParameterDescription::TKSN_PolygonReductionParameterDescription()
{
    SetName("%s", kUndoMessage);
}

TKSN_PolygonReductionModeler::TKSN_PolygonReductionModeler()
{
    Describe("Polygon Reduction", "PolyReduce", 0x8010u);
    SetName("%s", Lang.GetText(kNameText));
    SetHint("%s", Lang.GetText(kHintText));
}

void TKSN_PolygonReductionModeler::UpdateParameters()
{
    TKSN_Modeler::UpdateParameters();
    AddPercentParameter(Lang.GetText(442), Lang.GetText(443), &ReductionAmount, 0.01f, 1.0f);
    AddParameterSeparator(Lang.GetText(444), Lang.GetText(445));
    AddPercentParameter(Lang.GetText(449), Lang.GetText(450), &AngleWeight, 0.0f, 1.0f);
    AddPercentParameter(Lang.GetText(451), Lang.GetText(452), &SizeWeight, 0.0f, 1.0f);
    AddParameterSeparator(Lang.GetText(453), Lang.GetText(454));
    AddFloatParameter(Lang.GetText(456), Lang.GetText(457), &MaxAngle, 0.0f, 180.0f);
    AddPercentParameter(Lang.GetText(458), Lang.GetText(459), &MaxSize, 0.0f, 1.0f);
    AddParameterSeparator(Lang.GetText(468), Lang.GetText(469));
    AddBoolParameterTriplet("", "", Lang.GetText(470), Lang.GetText(471), &ByMaterials, Lang.GetText(472),
                            Lang.GetText(473), &ByGroups, "", "", nullptr);
    AddBoolParameterTriplet("", "", Lang.GetText(474), Lang.GetText(475), &ByLayers, Lang.GetText(481),
                            Lang.GetText(482), &ByUVSeams, "", "", nullptr);
    AddParameterSeparator(Lang.GetText(483), Lang.GetText(484));
    AddBoolParameter(Lang.GetText(492), Lang.GetText(493), &SimplifyResult);
    AddBoolParameter(Lang.GetText(494), Lang.GetText(495), &PreserveOpenEdges);
    AddParameterSeparator("", "");
    AddButtonParameter(Lang.GetText(591), Lang.GetText(592), CommandCB, KSN_MODEL_COMMAND_RUN);
}

// ============================================================================
// [SECTION] Command
// ============================================================================

bool TKSN_PolygonReductionModeler::CommandCB(TQOREvent* event)
{
    if (!event) return false;
    if (event->GetCommand() == KSN_MODEL_COMMAND_RERUN) {
        // The description stays with the undo payload that owns it, and the
        // run edits the mesh it names: the current object may be another one.
        auto* description = KSN_GetModelDescription<TKSN_PolygonReductionParameterDescription>(event);
        if (!description) return true;
        auto* tool = KSN_FindModeler<TKSN_PolygonReductionModeler>();
        if (!tool) return true;
        auto* mesh = dynamic_cast<TKSN_Mesh*>(__GetThingyFromID(description->meshID));
        if (mesh) {
            tool->TargetMesh = mesh;
            tool->BeforeUse();
            tool->Repeat = true;
            if (App && int32_t(App->selectionType) != description->selectionMode)
                App->SetSelectionType(eSelectionType(description->selectionMode));
            tool->Execute();
            tool->AfterUse();
        }
        QOREvents_PushEvent(KSN_COMMAND_REFRESH_TOOL_PANEL);
        return true;
    }
    if (event->GetCommand() != KSN_MODEL_COMMAND_RUN) return true;
    auto* parameter = dynamic_cast<TKSN_Parameter*>(__GetThingyFromID(event->GetOwnerID()));
    auto* tool = parameter ? dynamic_cast<TKSN_PolygonReductionModeler*>(parameter->Tool) : nullptr;
    if (!tool) return false;

    tool->BeforeUse();
    int reduced = 0, before = 0, objects = 0;
    for (TKSN_Object* object : KSN_GetAffectedModelObjects()) {
        TKSN_Mesh* mesh = object->Mesh.get();
        const int count = mesh->GetPCount();
        tool->TargetMesh = mesh;
        tool->Repeat = false;
        tool->Execute();
        if (mesh->GetPCount() < count) {
            ++objects;
            reduced += count - mesh->GetPCount();
            before += count;
        }
    }
    tool->AfterUse();
    if (objects > 1)
        OS.PrintMessageNoRepeat(Lang.GetText(kReducedInObjectsText), reduced, before, objects);
    else if (objects == 1)
        OS.PrintMessageNoRepeat(Lang.GetText(kReducedText), reduced, before);
    else
        OS.PrintMessageNoRepeat("%s", Lang.GetText(kNothingReducedText));
    return true;
}

// ============================================================================
// [SECTION] Execute
// ============================================================================

void TKSN_PolygonReductionModeler::Execute()
{
    TKSN_Mesh* mesh = TargetMesh;
    if (!mesh) return;
    OS.DoProgress();
    KSN_ModelActivateSymmetry(mesh);
    // The sweep of unused vertices after the joins renumbers the corners
    // through the weld map and drops the map, which the undo node's snapshot
    // does not hold; so the welding is made permanent before the node, as
    // extrude and subdivision do, and Undo returns to that mesh.
    KSN_MakeWeldingPermanentForEdit(mesh);
    TKSN_Undo_Node_Model* payload = KSN_SetupModelUndo(
        mesh, kUndoMessage, Repeat, std::make_unique<TKSN_PolygonReductionParameterDescription>(), CommandCB);
    mesh->BuildSelectionArraysWithSymmetry();
    mesh->BeginEditGeometry(payload);
    ExecuteReducePolygons();
    if (JoinsDone != 0) mesh->DeleteUnusedVertices(true, false);
    mesh->EndEditGeometry(true);
    // The restored weights are of the selection type in use; the other set
    // follows now, not at whatever edit next converts them.
    mesh->AfterFullSelection();
    KSN_FinishModelEdit(mesh, true);
}

void TKSN_PolygonReductionModeler::ReducePolygons_Initialize()
{
    TKSN_Mesh* mesh = TargetMesh;
    JoinsDone = 0;
    const float theta = std::clamp(MaxAngle - 0.01f, 0.0f, 180.0f) * 3.14159265358979f / 180.0f;
    AngleThreshold = 1.0f - (std::cos(theta) + 1.0f) / 2.0f;
    const TKSN_ToolProjectHooks& tools = KSN_GetToolProjectHooks();
    IsSymmetric = tools.DoUseSymmetry && tools.DoUseSymmetry(mesh);
    const TKSN_DeformerProjectHooks& deform = KSN_GetDeformerProjectHooks();
    if (deform.OnSymmetrySettingsChanged) deform.OnSymmetrySettingsChanged(mesh);
    for (int p = 0; p < mesh->polygonCount; ++p) mesh->SetCustomPFlagToFalse(p);

    const TSides sides{mesh};
    TBox box;
    for (int p = 0; p < mesh->polygonCount; ++p) {
        const TQORPolygon& polygon = mesh->Polygons[p];
        if (polygon.Count <= 0 || mesh->GetResolvedPSelect(sides.PolygonMaster(p)) <= kSelected) continue;
        AddCorners(box, mesh, polygon);
    }
    SelectionDiagonal = box.Any ? box.Diagonal() : 0.0f;
    MaxSpan = MaxSize > 0.99f ? 1000.0f * SelectionDiagonal : MaxSize * SelectionDiagonal;
}

// ============================================================================
// [SECTION] Passes
// ============================================================================

void TKSN_PolygonReductionModeler::ExecuteReducePolygons()
{
    TKSN_Mesh* mesh = TargetMesh;
    SetMinimumEdgeLength(mesh);
    ReducePolygons_Initialize();
    QORSetRandomSeed(kSeed);
    PassRecords.clear();
    const TSides sides{mesh};
    std::vector<TKSN_PolyReduceEdge> candidates;
    std::vector<float> normals;

    for (int pass = 0; pass < kMaxPasses; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        OS.DoProgress();
        if (pass > 0) {
            if (JoinsDone > JoinsAllowed) break;
            for (int p = 0; p < mesh->polygonCount; ++p)
                if (!mesh->IsPolyHidden(p)) mesh->SetCustomPFlagToFalse(p);
        } else {
            // The tables the joins mark through must describe this mesh.
            mesh->BuildVertexPolygons();
        }
        // Built in every pass, the first included: an edge list left by an
        // earlier edit (or restored by undo without its edges) may name
        // polygons that no longer meet, and the run would depend on history.
        mesh->BuildPolygonEdges(true);

        // Normals of the polygons as the pass finds them.
        normals.assign(3 * size_t(mesh->polygonCount), 0.0f);
        for (int p = 0; p < mesh->polygonCount; ++p) Normal(mesh, mesh->Polygons[p], &normals[3 * size_t(p)]);

        // 3. Collect.
        candidates.clear();
        candidates.reserve(size_t(mesh->EdgeCount));
        int counted = 0;
        for (int e = 0; e < mesh->EdgeCount; ++e) {
            TQORPolygonEdge& edge = mesh->Edges[size_t(e)];
            const int p1 = edge.PolygonSlots[0], p2 = edge.PolygonSlots[1];
            const int va = edge.V1, vb = edge.V2;
            if (p1 < 0 || p2 < 0 || p1 >= mesh->polygonCount || p2 >= mesh->polygonCount) continue;
            if (mesh->GetCustomPFlag(p1) || mesh->GetCustomPFlag(p2)) continue;
            const TQORPolygon& A = mesh->Polygons[p1];
            const TQORPolygon& B = mesh->Polygons[p2];
            if (ByLayers && A.LayerFlags != B.LayerFlags) continue;
            if (ByGroups && A.Group != B.Group) continue;
            if (ByMaterials && A.Material != B.Material) continue;
            if (ByUVSeams && (TextureVertexAt(mesh, p1, va) != TextureVertexAt(mesh, p2, va) ||
                              TextureVertexAt(mesh, p1, vb) != TextureVertexAt(mesh, p2, vb)))
                continue;
            TBox span;
            if (A.Count > 0) {
                AddCorners(span, mesh, A);
                AddCorners(span, mesh, B);
            }
            if (span.Diagonal() > MaxSpan) continue;
            if (PreserveOpenEdges && ((mesh->VertexInfo[sides.VertexMaster(va)].Flags & QORVertex_OpenEdge) ||
                                      (mesh->VertexInfo[sides.VertexMaster(vb)].Flags & QORVertex_OpenEdge)))
                continue;
            if (mesh->IsPolyLockedOrHidden(p1) || mesh->IsPolyLockedOrHidden(p2)) continue;
            if (mesh->GetResolvedPSelect(sides.PolygonMaster(p1)) <= kJoined ||
                mesh->GetResolvedPSelect(sides.PolygonMaster(p2)) <= kJoined)
                continue;
            bool master = true;
            for (const TQORPolygon* q : {&A, &B})
                for (int c = 0; c < q->Count && master; ++c) master = sides.OnMasterSide(Corner(mesh, *q, c));
            if (!master) continue;
            if (IsSymmetric && sides.OnCentreLine(va) && sides.OnCentreLine(vb)) continue;
            ++counted;
            const float* n1 = &normals[3 * size_t(p1)];
            const float* n2 = &normals[3 * size_t(p2)];
            const float term = (1.0f - (n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2])) / 2.0f;
            if (term < AngleThreshold) candidates.push_back({&edge, p1, p2, 0.0f, term, false});
        }

        // 4.
        if (counted == 0) break;
        if (pass == 0) {
            int selected = 0;
            for (int p = 0; p < mesh->polygonCount; ++p)
                selected += mesh->GetResolvedPSelect(p) > kJoined && sides.PolygonMaster(p) == p;
            JoinsAllowed = std::max(1, int(ReductionAmount * float(selected)));
        }

        // 5. Score, one jitter number per scored candidate in collection order.
        TQORPolygon J;
        J.Init();
        const float weights = AngleWeight + SizeWeight;
        for (TKSN_PolyReduceEdge& candidate : candidates) {
            if (!GetJoinedPolygon(mesh, &J, candidate.P1, candidate.P2, candidate.Edge->V1, candidate.Edge->V2)) {
                candidate.Joinable = false;
                continue;
            }
            TBox joined;
            AddCorners(joined, mesh, J);
            const float s = SelectionDiagonal > 1e-30f ? std::clamp(joined.Diagonal() / SelectionDiagonal, 0.0f, 1.0f)
                                                       : 0.0f;
            float base = AngleWeight * candidate.AngleTerm + SizeWeight * s;
            if (weights > 1e-30f) base /= weights;
            base += float(QORrandom(200) - 100) * 0.0001f;
            const float w = std::min(mesh->GetResolvedPSelect(candidate.P1), mesh->GetResolvedPSelect(candidate.P2));
            candidate.Score = std::clamp(1.0f - (1.0f - base) * w, 0.0f, 1.0f);
            candidate.Joinable = true;
        }
        J.DestroyPoints();

        // 6. Equal scores keep their collection order, so every run sorts alike.
        std::stable_sort(candidates.begin(), candidates.end(), EdgeWithLength_CompareScores);

        // 7. Join.
        int joins = 0;
        const int entries = int(candidates.size());
        for (int k = 1; k <= entries; ++k) {
            const TKSN_PolyReduceEdge& candidate = candidates[size_t(k - 1)];
            if (JoinsDone > JoinsAllowed) break;
            if (!candidate.Joinable) continue;
            if (joins > 0 && k == entries) break;
            const int p1 = candidate.P1, p2 = candidate.P2;
            if (mesh->GetCustomPFlag(p1) || mesh->GetCustomPFlag(p2)) continue;
            if (mesh->Polygons[p1].Count <= 2 || mesh->Polygons[p2].Count <= 2) continue;
            const int va = candidate.Edge->V1, vb = candidate.Edge->V2;
            if (!DoJoinPolygonsIfPossible(mesh, p1, p2, va, vb)) continue;
            ++joins;
            ++JoinsDone;
            if (IsSymmetric) {
                const int q1 = sides.PolygonPartner(p1), q2 = sides.PolygonPartner(p2);
                if (q1 != p1 && q2 != p2)
                    DoJoinPolygonsIfPossible(mesh, q1, q2, sides.VertexPartner(va), sides.VertexPartner(vb));
            }
        }
        PassRecords.push_back({joins, 0.0});
        if (joins == 0) {
            PassRecords.back().Milliseconds =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            break;
        }

        // 8. Tidy.
        mesh->BuildVertexPolygons();
        KSN_ModelActivateSymmetry(mesh);
        mesh->BuildSelectionArraysWithSymmetry();
        RemoveRedundantVerticesFromCustomFlaggedPolygons(mesh, PreserveOpenEdges);
        mesh->CleanPolygonsAfterEdit(true, false, false);
        mesh->BuildVertexPolygons();
        // A joined polygon that is the only one at some corner lies on the
        // border of an open surface (every such corner has two open edges);
        // emptying it would cut the surface away, so it stays.
        PassRecords.back().Milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
}

// ============================================================================
// [SECTION] Clicks and preview
// ============================================================================

int TKSN_PolygonReductionModeler::PickUnderPointer(TKSN_Viewport* viewport, float fx, float fy, TKSN_Mesh*& mesh,
                                                   int& A, int& B)
{
    mesh = nullptr;
    A = B = -1;
    const TKSN_ToolProjectHooks& tools = KSN_GetToolProjectHooks();
    TKSN_MeshRoot* root = nullptr;
    int polygon = -1;
    if (!viewport || !tools.GetClosestPolygonAndMesh ||
        !tools.GetClosestPolygonAndMesh(viewport, root, polygon, fx, fy, nullptr))
        return PickNothing;
    auto* picked = dynamic_cast<TKSN_Mesh*>(root);
    if (!picked) return PickNotAMesh;
    mesh = picked->OwnerObject && picked->OwnerObject->Mesh ? picked->OwnerObject->Mesh.get() : picked;
    if (polygon < 0 || polygon >= mesh->polygonCount) return PickNothing;
    float a[3], b[3];
    GetClosestEdgeOrVertexFromViewport(mesh, viewport, polygon, fx, fy, A, B, a, b, false, false);
    return PickHit;
}

void TKSN_PolygonReductionModeler::OpenClickBracket(TKSN_Mesh* mesh)
{
    TKSN_Undo_Node_Model* payload = KSN_SetupModelUndo(
        mesh, kUndoMessage, Repeat, std::make_unique<TKSN_PolygonReductionParameterDescription>(), CommandCB);
    mesh->BeginEditGeometry(payload);
}

bool TKSN_PolygonReductionModeler::OnMouse(TKSN_Mesh*, TKSN_Viewport* viewport, int button, int state, float fx,
                                           float fy)
{
    if (button != 0 || state != 0) return true;
    TKSN_Mesh* mesh = nullptr;
    int A = -1, B = -1;
    const int picked = PickUnderPointer(viewport, fx, fy, mesh, A, B);
    if (picked != PickHit) return picked == PickNothing;
    TargetMesh = mesh;
    const bool vertex = A >= 0 && A < mesh->vertexCount && B < 0;
    const bool edge = A >= 0 && A < mesh->vertexCount && B >= 0 && B < mesh->vertexCount;
    if (!vertex && !edge) return true;
    if (mesh->vertexPolygons.GetRowCount() != mesh->vertexCount) mesh->BuildVertexPolygons();
    OpenClickBracket(mesh);
    if (vertex) {
        SetMinimumEdgeLength(mesh);
        ReduceSingleVertex(mesh, A, SimplifyResult, PreserveOpenEdges);
    } else {
        ReduceSingleEdge(mesh, A, B, SimplifyResult, PreserveOpenEdges);
    }
    mesh->EndEditGeometry(true);
    mesh->AfterFullSelection();
    KSN_FinishModelEdit(mesh, true);
    return true;
}

void TKSN_PolygonReductionModeler::OnDraw(TKSN_Mesh*, TKSN_Viewport* viewport, float fx, float fy)
{
    TKSN_Mesh* mesh = nullptr;
    int A = -1, B = -1;
    if (PickUnderPointer(viewport, fx, fy, mesh, A, B) != PickHit || A < 0) return;
    if (mesh->vertexPolygons.GetRowCount() != mesh->vertexCount) mesh->BuildVertexPolygons();
    const TSides sides{mesh};
    TQORPolygon J;
    J.Init();
    if (B < 0) {
        if (sides.OnMasterSide(A)) {
            if (GetJoinedPolygonAttachedToVertex(mesh, A, &J, false)) DrawPolygonInViewport(mesh, viewport, &J);
            const int partner = sides.VertexPartner(A);
            if (mesh->activeVertexPartnerB && partner != A && GetJoinedPolygonAttachedToVertex(mesh, partner, &J, true))
                DrawPolygonInViewport(mesh, viewport, &J);
        }
    } else if (sides.OnMasterSide(A) && sides.OnMasterSide(B)) {
        if (GetJoinedPolygonAtEdge(mesh, A, B, &J, false)) DrawPolygonInViewport(mesh, viewport, &J);
        const TKSN_ToolProjectHooks& tools = KSN_GetToolProjectHooks();
        const int pa = sides.VertexPartner(A), pb = sides.VertexPartner(B);
        if (tools.DoUseSymmetry && tools.DoUseSymmetry(mesh) && mesh->activeVertexPartnerB && (pa != A || pb != B) &&
            GetJoinedPolygonAtEdge(mesh, pa, pb, &J, true))
            DrawPolygonInViewport(mesh, viewport, &J);
    }
    J.DestroyPoints();
}
