// The merge-points tool (see KSN_MergeVerticesModeler.h). Its drawing is in
// KSN_TouchupModeler_Draw.cpp with the touch-up modeller's.
//
// Index: [SECTION] Tool · Picking · Command · Execute
#include "KSN_MergeVerticesModeler.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Parameter.h"
#include "KSN_TouchupModeler_Internal.h"
#include "OS.h"
#include "QORLanguage.h"

TKSN_MergeVerticesModeler* DummyMergeVertices = nullptr;

namespace {

constexpr int kMergePointsText = 831;   // "Merge Points"
constexpr int kMergePointsHint = 832;
constexpr float kMergeSelected = 0.0001f;   // the mesh's selected flag for merging
// FirstVertex between a merge made on a press and that press's release: the
// release, usually over the merged point, must not start the next pair.
constexpr int32_t kPairUsedUpOnPress = -2;

void ReportMerge(const TKSN_MergeVerticesModeler& tool)
{
    if (tool.MergedVertexCount > 0)
        OS.PrintMessageNoRepeat("Merged %d vertices in %d object(s)", tool.MergedVertexCount, tool.ObjectCount);
    else
        OS.WarningMessageNoRepeat("%s", "No vertices were merged");
}

// A polygon's corner cycle read from its lowest vertex, forwards, or
// backwards when `reversed`: two polygons over the same corners in the same
// order give the same cycle, back-to-back ones give each other's reverse.
std::vector<int> Cycle(const TQORPolygon& polygon, bool reversed)
{
    const int n = polygon.Count;
    int lowest = 0;
    for (int c = 1; c < n; ++c)
        if (polygon.Points[c].V < polygon.Points[lowest].V) lowest = c;
    std::vector<int> cycle(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) cycle[size_t(c)] = polygon.Points[(lowest + (reversed ? n - c : c)) % n].V;
    return cycle;
}

// Merging can fold two polygons onto the same corners: the wall of an
// extrusion and the polygon across its foot, when the tops of both were
// merged, become one triangle seen from both sides. Such a pair is a fin
// standing on the surface and both go, when every corner of it is used by
// some other polygon; a lone pair keeps its first polygon, and a repeat in
// the same winding goes. Pairs that already shared their corners before the
// merge (`before`, sorted corner sets by polygon) are the user's and stay.
// Dropped polygons get no corners, so the end of the edit removes them with
// the polygon script.
void DropPolygonsTheMergeRepeated(TKSN_Mesh* mesh, const std::vector<int>& touched,
                                  const std::map<int, std::vector<int>>& before)
{
    if (touched.size() < 2) return;
    for (int p : touched) DeleteDuplicatePointsInPolygon(&mesh->Polygons[p]);
    std::vector<int> users(size_t(mesh->GetVCount()), 0);
    for (int p = 0; p < mesh->GetPCount(); ++p) {
        const TQORPolygon& polygon = mesh->Polygons[p];
        if (polygon.Count < 3 || !polygon.Points) continue;
        for (int c = 0; c < polygon.Count; ++c)
            if (polygon.Points[c].V >= 0 && polygon.Points[c].V < mesh->GetVCount())
                ++users[size_t(polygon.Points[c].V)];
    }
    std::map<std::vector<int>, int> kept;
    for (int p : touched) {
        TQORPolygon& polygon = mesh->Polygons[p];
        if (polygon.Count < 3 || !polygon.Points) continue;
        const std::vector<int> forward = Cycle(polygon, false);
        auto made = [&](int other) { return before.at(other) != before.at(p); };
        if (auto back = kept.find(Cycle(polygon, true)); back != kept.end() && made(back->second)) {
            const bool fin = std::all_of(forward.begin(), forward.end(), [&](int v) {
                return v >= 0 && v < int(users.size()) && users[size_t(v)] > 2;
            });
            polygon.Count = 0;
            if (fin) {
                mesh->Polygons[back->second].Count = 0;
                kept.erase(back);
            }
            continue;
        }
        if (auto same = kept.find(forward); same != kept.end()) {
            if (made(same->second)) polygon.Count = 0;
            continue;
        }
        kept.emplace(forward, p);
    }
}

} // namespace

// ============================================================================
// [SECTION] Tool
// ============================================================================

TKSN_MergeVerticesModeler::TKSN_MergeVerticesModeler()
{
    Describe(Lang.GetText(kMergePointsText), "MergePoints", KSN_TOOL_SYMMETRIC);
    SetName("%s", Lang.GetText(kMergePointsText));
    SetHint("%s", Lang.GetText(kMergePointsHint));
}

void TKSN_MergeVerticesModeler::UpdateParameters()
{
    TKSN_Modeler::UpdateParameters();
    AddButtonParameter(Lang.GetText(kMergePointsText), "", CommandCB, KSN_MODEL_COMMAND_RUN);
}

void TKSN_MergeVerticesModeler::OnActivate(TKSN_Mesh* mesh)
{
    TKSN_Modeler::OnActivate(mesh);
    FirstObjectID = SecondObjectID = 0;
    FirstVertex = SecondVertex = 0;
}

void TKSN_MergeVerticesModeler::ClearClickedOnPoints()
{
    FirstObjectID = SecondObjectID = 0;
    FirstVertex = SecondVertex = -1;
}

// ============================================================================
// [SECTION] Picking
// ============================================================================

bool TKSN_MergeVerticesModeler::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float x, float y)
{
    if (!TKSN_Modeler::OnMotion(mesh, viewport, x, y)) return false;
    const ksn_touchup::TPick pick = ksn_touchup::PickPolygon(viewport, x, y);
    if (!pick.Root) return true;
    if (!pick.Mesh) return false;
    const int vertex = ksn_touchup::PickVertex(pick, viewport, x, y);
    SecondObjectID = pick.Mesh->OwnerObject ? pick.Mesh->OwnerObject->GetID() : 0;
    SecondVertex = vertex;
    return true;
}

bool TKSN_MergeVerticesModeler::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float x,
                                        float y)
{
    TKSN_Modeler::OnMouse(mesh, viewport, button, state, x, y);
    if (button != 0) return true;
    if (state == 0) ksn_touchup::GiveToolFocus();
    const bool pairUsedUp = FirstObjectID == 0 && FirstVertex == kPairUsedUpOnPress;
    if (pairUsedUp) FirstVertex = 0;
    if (pairUsedUp && state != 0) return true;

    const ksn_touchup::TPick pick = ksn_touchup::PickPolygon(viewport, x, y);
    if (!pick.Root) {
        FirstObjectID = SecondObjectID = 0;
        FirstVertex = SecondVertex = 0;
        return true;
    }
    if (!pick.Mesh) return false;
    TKSN_Mesh* picked = pick.Mesh;
    Mesh = picked;
    const int vertex = ksn_touchup::PickVertex(pick, viewport, x, y);
    if (vertex < 0 || vertex >= picked->GetVCount()) return true;
    // Only the primary side can be picked.
    if (picked->activeVertexPartnerA && picked->activeVertexPartnerA[vertex] != vertex) return true;

    const uint32_t id = picked->OwnerObject ? picked->OwnerObject->GetID() : 0;
    if (FirstObjectID == 0) {
        FirstObjectID = id;
        FirstVertex = vertex;
        return true;
    }
    if (FirstObjectID == id && FirstVertex == vertex) return true;
    if (FirstObjectID != id) {
        ClearClickedOnPoints();
        FirstVertex = SecondVertex = 0;
        return true;
    }

    SecondObjectID = id;
    SecondVertex = vertex;
    ksn_touchup::ClearAffectableSelectionWithUndo();
    const eSelectionType remembered = App ? App->selectionType : eSelectionType_Vertex;
    if (App && App->selectionType != eSelectionType_Vertex) App->SetSelectionType(eSelectionType_Vertex);
    if (FirstVertex >= 0 && FirstVertex < picked->GetVCount()) picked->VertexInfo[FirstVertex].Select = 1.0f;
    picked->VertexInfo[SecondVertex].Select = 1.0f;
    picked->OnSelectionChanged();
    MergedVertexCount = ObjectCount = 0;
    Mesh = picked;
    BeforeUse();
    Repeat = false;
    TargetVertex = OS.IsAltHeld() ? SecondVertex : -1;
    Execute();
    AfterUse();
    ksn_touchup::ClearAffectableSelectionWithUndo();
    ReportMerge(*this);
    if (App && App->selectionType != remembered) App->SetSelectionType(remembered);
    // The pair is used up: the next two clicks pick the next pair.
    FirstObjectID = SecondObjectID = 0;
    FirstVertex = state == 0 ? kPairUsedUpOnPress : 0;
    SecondVertex = 0;
    return true;
}

// ============================================================================
// [SECTION] Command
// ============================================================================

bool TKSN_MergeVerticesModeler::CommandCB(TQOREvent* event)
{
    if (!event) return false;
    if (event->GetCommand() == KSN_MODEL_COMMAND_RUN) {
        auto* parameter = dynamic_cast<TKSN_Parameter*>(__GetThingyFromID(event->GetOwnerID()));
        if (!parameter) return false;
        auto* tool = dynamic_cast<TKSN_MergeVerticesModeler*>(parameter->Tool);
        if (!tool) tool = DummyMergeVertices;
        if (!tool) return false;
        tool->MergedVertexCount = tool->ObjectCount = 0;
        tool->BeforeUse();
        for (TKSN_Object* object : KSN_GetAffectedModelObjects()) {
            tool->Mesh = object->Mesh.get();
            tool->Repeat = false;
            tool->TargetVertex = -1;
            tool->Execute();
        }
        tool->AfterUse();
        ReportMerge(*tool);
        return true;
    }
    if (event->GetCommand() == KSN_MODEL_COMMAND_RERUN) {
        auto* description = KSN_GetModelDescription<TKSN_MergeVerticesParameterDescription>(event);
        if (!description) return false;
        auto* tool = KSN_FindModeler<TKSN_MergeVerticesModeler>();
        if (!tool) return true;
        auto* mesh = dynamic_cast<TKSN_Mesh*>(__GetThingyFromID(description->meshID));
        tool->Mesh = mesh;
        if (mesh) {
            tool->BeforeUse();
            tool->Repeat = true;
            KSN_RestoreModelSelectionMode(*description);
            for (int i = 0; i < 3; ++i) tool->AveragePosition[i] = description->AveragePosition[i];
            tool->TargetVertex = -1;
            tool->Execute();
            tool->AfterUse();
        }
        QOREvents_PushEvent(KSN_COMMAND_REFRESH_TOOL_PANEL);
        return true;
    }
    return false;
}

// ============================================================================
// [SECTION] Execute
// ============================================================================

void TKSN_MergeVerticesModeler::Execute()
{
    ksn_touchup::ClearToolFocus();
    TKSN_Mesh* mesh = Mesh;
    if (!mesh) return;

    // The map is made current first, so the mean is taken over the side
    // that pass 0 merges.
    const bool symmetry = KSN_ModelSymmetrySwitch();
    KSN_ModelActivateSymmetry(mesh);
    const ksn_touchup::TMaps maps(mesh);
    const int vertices = mesh->GetVCount();

    // A re-run merges at the recorded point.
    if (!Repeat) {
        double sum[3] = {0.0, 0.0, 0.0}, total = 0.0;
        for (int v = 0; v < vertices; ++v) {
            if (!maps.VOnMaster(v)) continue;
            const double w = mesh->VertexInfo[v].Select;
            for (int i = 0; i < 3; ++i) sum[i] += w * double(mesh->baseVertices[3 * size_t(v) + size_t(i)]);
            total += w;
        }
        for (int i = 0; i < 3; ++i) AveragePosition[i] = total > 1e-30 ? float(sum[i] / total) : 0.0f;
    }
    const int passes = symmetry && maps.Active() ? 2 : 1;

    auto description = std::make_unique<TKSN_MergeVerticesParameterDescription>();
    for (int i = 0; i < 3; ++i) description->AveragePosition[i] = AveragePosition[i];
    TKSN_Undo_Node_Model* payload =
        KSN_SetupModelUndo(mesh, Lang.GetText(kMergePointsText), Repeat, std::move(description), CommandCB);
    mesh->BeginEditGeometry(payload);
    mesh->OnSelectionChanged();
    mesh->GetSelectedVertexCount();
    if (mesh->vertexPolygons.GetRowCount() != vertices) mesh->BuildVertexPolygons();

    std::vector<uint8_t> selected(size_t(vertices), 0);
    for (int v = 0; v < vertices; ++v)
        selected[size_t(v)] = !(mesh->VertexInfo[v].Flags & QORPoly_Hidden) &&
                              mesh->VertexInfo[maps.VMaster(v)].Select > kMergeSelected;

    // The polygons the merge re-points, with their corners of before.
    std::vector<int> touched;
    std::map<int, std::vector<int>> cornersBefore;

    const bool pickedTarget = TargetVertex >= 0 && TargetVertex < vertices;
    bool merged = false;
    int firstTarget = -1;
    for (int pass = 0; pass < passes; ++pass) {
        int target = -1;
        if (pass == 0) {
            target = pickedTarget ? TargetVertex : -1;
            if (target < 0) {
                double best = 1e30;
                for (int v = 0; v < vertices; ++v) {
                    if (!selected[size_t(v)] || (passes == 2 && !maps.VOnMaster(v))) continue;
                    const float* p = mesh->baseVertices + 3 * size_t(v);
                    const double d = std::sqrt(double(p[0] - AveragePosition[0]) * (p[0] - AveragePosition[0]) +
                                               double(p[1] - AveragePosition[1]) * (p[1] - AveragePosition[1]) +
                                               double(p[2] - AveragePosition[2]) * (p[2] - AveragePosition[2]));
                    if (d < best) {
                        best = d;
                        target = v;
                    }
                }
                if (target < 0) break;
            }
            // On a welded mesh the corners are read through the weld masters:
            // a duplicate as the target would move a point nobody draws.
            target = mesh->GetEffectiveVertex(target);
            firstTarget = target;
        } else {
            const int mirror = maps.VPartner(firstTarget);
            if (mirror != firstTarget && mesh->activeVertexPartnerB[firstTarget] >= 0)
                target = mirror;
            else if (maps.VMaster(firstTarget) == maps.VPartner(firstTarget))
                target = firstTarget;
            else
                break;
            target = mesh->GetEffectiveVertex(target);
        }

        for (int i = 0; i < vertices; ++i) {
            bool counted = false;
            if (passes == 1)
                counted = selected[size_t(i)];
            else if (pass == 0)
                counted = selected[size_t(i)] && maps.VOnMaster(i);
            else
                counted = !maps.VOnMaster(i) && selected[size_t(maps.VMaster(i))];
            if (!counted) continue;
            // A welded copy goes with its master, which the user sees and
            // picked: the message counts the points merged, not their copies.
            if (mesh->GetEffectiveVertex(i) == i) ++MergedVertexCount;
            const int* row = mesh->vertexPolygons.GetRow(i);
            for (int k = 1; row && k <= row[0]; ++k) {
                const int p = row[k];
                if (p < 0 || p >= mesh->GetPCount()) continue;
                mesh->SetCustomPFlagToTrue(p);
                TQORPolygon& polygon = mesh->Polygons[p];
                if (!cornersBefore.count(p)) {
                    std::vector<int> corners;
                    for (int c = 0; c < polygon.Count; ++c) corners.push_back(polygon.Points[c].V);
                    std::sort(corners.begin(), corners.end());
                    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
                    cornersBefore.emplace(p, std::move(corners));
                    touched.push_back(p);
                }
                for (int c = 0; c < polygon.Count; ++c)
                    if (mesh->GetEffectiveVertex(polygon.Points[c].V) == i) polygon.Points[c].V = target;
            }
        }

        float position[3];
        const float* source = pickedTarget ? mesh->baseVertices + 3 * size_t(target) : AveragePosition;
        for (int i = 0; i < 3; ++i) position[i] = source[i];
        if (!maps.VOnMaster(target)) {
            const int axis = mesh->symmetryAxis >= 0 && mesh->symmetryAxis < 3 ? mesh->symmetryAxis : 0;
            const float centre = mesh->symmetryOffset, d = std::fabs(position[axis] - centre);
            position[axis] = mesh->symmetryState == 1 ? centre - d : centre + d;
        }
        if (!merged) ++ObjectCount;
        merged = true;
        for (int i = 0; i < 3; ++i) mesh->baseVertices[3 * size_t(target) + size_t(i)] = position[i];
        mesh->VertexInfo[target].Select = 0.0f;
    }

    std::sort(touched.begin(), touched.end());
    DropPolygonsTheMergeRepeated(mesh, touched, cornersBefore);
    mesh->EndEditGeometry(true);
    KSN_FinishModelEdit(mesh, true);
}
