// The extrude tool (see KSN_ExtrudeModeler.h).
//
// Index: [SECTION] Panel · Command · Length and normal · Execute
#include "KSN_ExtrudeModeler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "KSN_Deformer.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Parameter.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QORLanguage.h"

namespace {

// Deliberately lower than kExtruded: a polygon of weight 0.1 still counts towards the average
// normal and the bounding box although it is not extruded itself, while one of weight 0.3 passes
// both limits.
constexpr float kPolygonSelected = 0.0499f;   // a polygon counts for the length and normal
constexpr float kExtruded = 0.299f;           // a polygon or edge end that the extrusion takes

constexpr int kExtrudeText = 829;             // "Extrude" (undo message)
constexpr int kExtrudedInObjectsText = 351;   // "Extruded %d polygons in %d objects"
constexpr int kExtrudedText = 352;            // "Extruded %d polygons"
constexpr int kNothingExtrudedText = 353;     // "Nothing was extruded"
constexpr int kNothingToExtrudeText = 1070;   // "There is nothing to extrude."

constexpr const char* kScriptName = "TKSN_ExtrudeModeler::Execute()";

struct TListItem {
    const char* Name;
    const char* Hint;
};

// Indexed directly by DirectionType, so the rows must stay in the order of the enum. The array
// size comes from DirectionCount, so a direction added there without a row here would leave a null
// name.
constexpr TListItem kDirections[TKSN_ExtrudeModeler::DirectionCount] = {
    {"Average Normal", "Average Normal\n- Extrudes in the direction of the average normal of the selected polygons"},
    {"Bulge", "Bulge\n- Extrudes each vertex in the direction of it's surface normal"},
    {"Horizontal", "Horizontal\n- Extrudes in the horizontal direction, relative to the current viewport."},
    {"Vertical", "Vertical\n- Extrudes in the vertical direction, relative to the current viewport."},
    {"Depth", "Depth\n- Extrudes in the depth direction (in/out), relative to the current viewport."},
    {"X", "X\n- Extrudes in the X direction, relative to the object's original coordinate space"},
    {"Y", "Y\n- Extrudes in the Y direction, relative to the object's original coordinate space"},
    {"Z", "Z\n- Extrudes in the Z direction, relative to the object's original coordinate space"},
};
// Indexed by LengthType, in the order of its enum; the same pairing rule holds as for kDirections.
constexpr const char* kLengthTypes[TKSN_ExtrudeModeler::LengthTypeCount] = {
    "Average Edge Length", "Absolute Length", "Max Edge Length", "Min Edge Length", "Selected Area"};

// A direction (3 floats) through the rotation part of a column-major matrix.
void Rotate(const float* m, const float* in, float* out)
{
    // The input is read completely before the first write, so in and out may be the same array.
    // With column-major storage the elements m[i], m[4 + i] and m[8 + i] form row i; the
    // translation in the last column is left out because directions have no position.
    const float x = in[0], y = in[1], z = in[2];
    for (int i = 0; i < 3; ++i) out[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z;
}

// World directions into the mesh's own space (its transposed rotation).
void ToObjectSpace(const TKSN_Mesh* mesh, float* v)
{
    if (mesh->TotalMatrixIsIdentity) return;
    float out[3];
    Rotate(mesh->InverseRotationMatrix, v, out);
    std::copy(out, out + 3, v);
}

float Length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The polygon's normal from the resolved positions (Newell's method), not unit.
void PolygonNormal(TKSN_Mesh* mesh, int p, float* n)
{
    // Each edge adds its products to the sum, so concave and slightly bent polygons work too. The
    // square (0,0,0), (1,0,0), (1,1,0), (0,1,0) gets its whole sum from the third edge, (1 - 0) *
    // (1 + 1) = 2, which gives (0, 0, 2) and after the division below (0, 0, 1).
    n[0] = n[1] = n[2] = 0.0f;
    const TQORPolygon& polygon = mesh->Polygons[p];
    for (int c = 0; c < polygon.Count; ++c) {
        const int a = mesh->vGetPolyV(p, c), b = mesh->vGetPolyV(p, (c + 1) % polygon.Count);
        // An edge with an invalid end is left out of the sum, which keeps the position reads
        // inside the array.
        if (a < 0 || a >= mesh->vertexCount || b < 0 || b >= mesh->vertexCount) continue;
        const float* u = mesh->resolvedVertices + 3 * size_t(a);
        const float* w = mesh->resolvedVertices + 3 * size_t(b);
        n[0] += (u[1] - w[1]) * (u[2] + w[2]);
        n[1] += (u[2] - w[2]) * (u[0] + w[0]);
        n[2] += (u[0] - w[0]) * (u[1] + w[1]);
    }
    // The result leaves with length one, so large and small polygons weigh the same in the
    // callers' sums. A polygon without area keeps its near-zero sum and adds practically nothing.
    const float length = Length3(n);
    if (length > 1e-30f)
        for (int i = 0; i < 3; ++i) n[i] /= length;
}

// The symmetry reading of one mesh: weights through map A, partners through map B.
struct TSymmetry {
    // The three maps stay null when symmetry is switched off or the mesh has none, and the lookups
    // below then return their argument. They point into the mesh's own arrays, so an object of
    // this type must not be used after the mesh has been resized.
    const int32_t* VertexA = nullptr;
    const int32_t* VertexB = nullptr;
    const int32_t* PolygonA = nullptr;
    int Vertices = 0, Polygons = 0;

    explicit TSymmetry(TKSN_Mesh* mesh, bool on)
    {
        Vertices = mesh->vertexCount;
        Polygons = mesh->polygonCount;
        if (!on) return;
        VertexA = mesh->activeVertexPartnerA;
        VertexB = mesh->activeVertexPartnerB;
        PolygonA = mesh->activePolygonPartnerA;
    }
    bool Active() const { return VertexA != nullptr; }
    // The vertex that stands for v on the master side. A missing map, an index out of range or an
    // invalid entry gives v itself, so a result differing from v means that v lies on the far
    // side.
    int Master(int v) const
    {
        if (!VertexA || v < 0 || v >= Vertices) return v;
        const int m = VertexA[v];
        return m >= 0 && m < Vertices ? m : v;
    }
    // True for a vertex that is its own mirror image, which means it lies on the centre line.
    // Without a map it is true for any vertex, so callers have to test Active() before they pin a
    // coordinate.
    bool OwnMirror(int v) const
    {
        if (!VertexB || v < 0 || v >= Vertices) return true;
        return VertexB[v] == v;
    }
    int PolygonMaster(int p) const
    {
        if (!PolygonA || p < 0 || p >= Polygons) return p;
        const int m = PolygonA[p];
        return m >= 0 && m < Polygons ? m : p;
    }
};

} // namespace

// ============================================================================
// [SECTION] Panel
// ============================================================================

TKSN_ExtrudeModeler::TKSN_ExtrudeModeler()
{
    Describe("Extrude", "Extrude", KSN_TOOL_SYMMETRIC);
    SetName("%s", Lang.GetText(kExtrudeText));
    SetHint("%s", "Extrude\n- Extruded the selected surface.\n- Very simple, but powerful modeling tool.");
}

// The Length gauge is bound to one of two fields depending on LengthType, so the panel must be
// rebuilt whenever that type changes; LengthType_ListFunc pushes the refresh for it.
void TKSN_ExtrudeModeler::UpdateParameters()
{
    TKSN_Modeler::UpdateParameters();
    Parameters->Add(KSN_MakeListParameter(
        this, "Direction", "Direction\n- Determines the direction of the extrusion (auto, horizontal, vertical, etc.)",
        Type_ListFunc));

    const char* lengthHint = Lang.GetText(1430);
    TKSN_Parameter* length = nullptr;
    if (LengthType == LengthAbsolute) {
        const TKSN_ModelProjectHooks& hooks = KSN_GetModelProjectHooks();
        // The absolute gauge reaches one world size either way, or 1 when the project has not set
        // the hook. A negative length extrudes against the chosen direction.
        const float world = hooks.GetWorldSize ? hooks.GetWorldSize() : 1.0f;
        length = AddFloatParameter("Length", lengthHint, &AbsoluteLength, -world, world);
    } else {
        // A factor on the measured length: 1 is the whole length, 0.5 half of it, and the gauge
        // runs from -2 to 2.
        length = AddPercentParameter("Length", lengthHint, &RelativeLength, -2.0f, 2.0f);
    }
    // A typed value outside the gauge's range stays as typed.
    length->ClampToMin = length->ClampToMax = false;

    Parameters->Add(KSN_MakeListParameter(
        this, "Relative to",
        "Relative to\n- Determines how the length of the extrusion is calculated.\n- Examples...\n- 100% of the "
        "average edge length\n- 50% of the maximum edge length\n- 1.2 absolute length\n- etc.",
        LengthType_ListFunc));
    AddParameterSeparator("", "");
    AddButtonParameter("Extrude", Lang.GetText(1432), CommandCB, KSN_MODEL_COMMAND_RUN);
}

// Serves the whole direction list through one callback: the command says whether a name, a hint,
// the current row, the row count or a choice is wanted. Commands it does not know return false.
bool TKSN_ExtrudeModeler::Type_ListFunc(TQOREvent* event)
{
    auto* tool = KSN_GetListParameterTool<TKSN_ExtrudeModeler>(event);
    if (!tool) return false;
    const int index = event->GetIndex();
    const bool inList = index >= 0 && index < DirectionCount;
    switch (event->GetCommand()) {
    case KSN_LIST_ITEM_NAME: event->AssignStringParameter(inList ? kDirections[index].Name : "ERROR", 0); return true;
    case KSN_LIST_ITEM_HINT: event->AssignStringParameter(inList ? kDirections[index].Hint : "", 0); return true;
    case KSN_LIST_CURRENT: event->SetIndex(tool->DirectionType); return true;
    case KSN_LIST_CHOOSE:
        tool->DirectionType = index;
        QOREvents_PushEvent(KSN_COMMAND_REFRESH_TOOL_PANEL);
        return true;
    case KSN_LIST_COUNT: event->intParameters[0] = DirectionCount; return true;
    default: return false;
    }
}

// Works like Type_ListFunc but has no case for hints, so a hint request falls through to false.
bool TKSN_ExtrudeModeler::LengthType_ListFunc(TQOREvent* event)
{
    auto* tool = KSN_GetListParameterTool<TKSN_ExtrudeModeler>(event);
    if (!tool) return false;
    const int index = event->GetIndex();
    switch (event->GetCommand()) {
    case KSN_LIST_ITEM_NAME:
        event->AssignStringParameter(index >= 0 && index < LengthTypeCount ? kLengthTypes[index] : "ERROR", 0);
        return true;
    case KSN_LIST_CURRENT: event->SetIndex(tool->LengthType); return true;
    case KSN_LIST_CHOOSE:
        tool->LengthType = index;
        // Switching to or from "Absolute Length" swaps the Length parameter.
        QOREvents_PushEvent(KSN_COMMAND_REFRESH_TOOL_PANEL);
        return true;
    case KSN_LIST_COUNT: event->intParameters[0] = LengthTypeCount; return true;
    default: return false;
    }
}

// ============================================================================
// [SECTION] Command
// ============================================================================

bool TKSN_ExtrudeModeler::CommandCB(TQOREvent* event)
{
    if (!event) return false;
    // Returning true marks the event as handled even though nothing is done outside the model tab.
    if (!KSN_RequireModelTab()) return true;

    if (event->GetCommand() == KSN_MODEL_COMMAND_RUN) {
        auto* tool = KSN_FindModeler<TKSN_ExtrudeModeler>();
        if (!tool) return true;
        tool->ExtrudedPolygonCount = 0;
        tool->ObjectCount = 0;
        // Measured once over all affected objects before the first one is changed, so they all
        // move by the same length and average normal. Measuring inside the loop would let the
        // first extrusion influence the next.
        tool->CalculateLengthAndNormal();
        tool->BeforeUse();
        for (TKSN_Object* object : KSN_GetAffectedModelObjects()) {
            tool->Mesh = object->Mesh.get();
            tool->Repeat = false;
            // Execute adds to the running total, so an object counts as extruded when the total
            // grew during its turn. The object count then picks the singular or plural message
            // below.
            const int before = tool->ExtrudedPolygonCount;
            tool->Execute();
            if (tool->ExtrudedPolygonCount > before) ++tool->ObjectCount;
        }
        tool->AfterUse();
        if (tool->ExtrudedPolygonCount == 0)
            OS.PrintMessageNoRepeat("%s", Lang.GetText(kNothingExtrudedText));
        else if (tool->ObjectCount <= 1)
            OS.PrintMessageNoRepeat(Lang.GetText(kExtrudedText), tool->ExtrudedPolygonCount);
        else
            OS.PrintMessageNoRepeat(Lang.GetText(kExtrudedInObjectsText), tool->ExtrudedPolygonCount,
                                    tool->ObjectCount);
        return true;
    }

    if (event->GetCommand() == KSN_MODEL_COMMAND_RERUN) {
        // The description stays with the undo payload that owns it.
        auto* description = KSN_GetModelDescription<TKSN_ExtrudeParameterDescription>(event);
        if (!description) return false;
        auto* tool = KSN_FindModeler<TKSN_ExtrudeModeler>();
        if (!tool) return true;
        // The mesh is looked up by its ID because it may no longer exist; a null result skips the
        // run and just refreshes the panel.
        auto* mesh = dynamic_cast<TKSN_Mesh*>(__GetThingyFromID(description->meshID));
        tool->Mesh = mesh;
        if (mesh) {
            tool->BeforeUse();
            // Execute hands this flag to the undo set-up, which is how a repeated run is told
            // apart from a first one.
            tool->Repeat = true;
            KSN_RestoreModelSelectionMode(*description);
            tool->RelativeLength = description->RelativeLength;
            tool->CalculateLengthAndNormal();
            // CalculateLengthAndNormal leaves Mesh at the last object it visited, so the mesh of
            // the description has to be set again before Execute.
            tool->Mesh = mesh;
            tool->Execute();
            tool->AfterUse();
        }
        QOREvents_PushEvent(KSN_COMMAND_REFRESH_TOOL_PANEL);
        return true;
    }
    return false;
}

// ============================================================================
// [SECTION] Length and normal
// ============================================================================

void TKSN_ExtrudeModeler::CalculateLengthAndNormal()
{
    std::fill(AverageNormal, AverageNormal + 3, 0.0f);
    float longest = 0.0f, shortest = 0.0f;
    bool anyEdge = false;
    double sum = 0.0, total = 0.0;
    float boxMin[3] = {0, 0, 0}, boxMax[3] = {0, 0, 0};
    bool anyCorner = false;
    const bool symmetry = KSN_ModelSymmetrySwitch();

    for (TKSN_Object* object : KSN_GetAffectedModelObjects()) {
        TKSN_Mesh* mesh = object->Mesh.get();
        Mesh = mesh;
        // The partner maps have to be current before TSymmetry copies their pointers a few lines
        // below.
        KSN_ModelActivateSymmetry(mesh);
        if (!mesh->resolvedVertices) continue;
        const TSymmetry map(mesh, symmetry);
        for (int p = 0; p < mesh->polygonCount; ++p) {
            if (mesh->IsPolyLockedOrHidden(p)) continue;
            if (mesh->GetResolvedPSelect(map.PolygonMaster(p)) <= kPolygonSelected) continue;
            const int n = mesh->Polygons[p].Count;
            // Set at the first corner on the far side. The polygon's remaining edges and its
            // normal are then left out, while edges already visited stay counted.
            bool ended = false;
            for (int c = 0; c < n && !ended; ++c) {
                const int v = mesh->vGetPolyV(p, c), w = mesh->vGetPolyV(p, (c + 1) % n);
                if (v < 0 || v >= mesh->vertexCount || w < 0 || w >= mesh->vertexCount) continue;
                const int mv = map.Master(v), mw = map.Master(w);
                // Only the master side counts, so a mirrored half adds nothing twice.
                if (symmetry && mv != v) {
                    ended = true;
                    break;
                }
                const float wv = mesh->GetResolvedVSelect(mv), ww = mesh->GetResolvedVSelect(mw);
                // Both ends must pass the extrusion limit, so an edge that merely touches the
                // selected area does not affect the lengths. The box below has no such test and
                // takes the corners of faintly selected polygons as well.
                if (wv > kExtruded && ww > kExtruded) {
                    const float* a = mesh->resolvedVertices + 3 * size_t(mv);
                    const float* b = mesh->resolvedVertices + 3 * size_t(mw);
                    const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                    const float L = Length3(d);
                    const float weight = 0.5f * (wv + ww);
                    longest = std::max(longest, L);
                    // The first edge sets the value outright; a minimum taken against the initial
                    // 0 would stay 0.
                    shortest = anyEdge ? std::min(shortest, L) : L;
                    anyEdge = true;
                    sum += double(weight) * double(L);
                    total += double(weight);
                }
                const float* corner = mesh->resolvedVertices + 3 * size_t(v);
                for (int i = 0; i < 3; ++i) {
                    boxMin[i] = anyCorner ? std::min(boxMin[i], corner[i]) : corner[i];
                    boxMax[i] = anyCorner ? std::max(boxMax[i], corner[i]) : corner[i];
                }
                anyCorner = true;
            }
            if (ended) continue;
            float normal[3];
            PolygonNormal(mesh, p, normal);
            // Turned into the space of its own mesh before summing, because Execute later applies
            // the average directly to base positions.
            ToObjectSpace(mesh, normal);
            for (int i = 0; i < 3; ++i) AverageNormal[i] += normal[i];
        }
    }

    switch (LengthType) {
    case LengthAbsolute: Length = AbsoluteLength; break;
    case LengthMaxEdge: Length = longest * RelativeLength; break;
    case LengthMinEdge: Length = shortest * RelativeLength; break;
    // The longest side of the axis-aligned box around the selected corners: a box of 3 x 1 x 2 at
    // a factor of 0.5 gives a length of 1.5. Without any corner the length is 0.
    case LengthSelectedArea: {
        float side = 0.0f;
        if (anyCorner)
            for (int i = 0; i < 3; ++i) side = std::max(side, boxMax[i] - boxMin[i]);
        Length = side * RelativeLength;
        break;
    }
    // The mean edge length weighted by selection. Edges of length 2 and 4 with weights 1 and 0.5
    // give (2 + 2) / 1.5 = 2.67, so a factor of 0.5 extrudes by 1.33. With no edge measured both
    // sums are 0 and so is the length.
    default: Length = float(total > 1e-30 ? sum / total : sum) * RelativeLength; break;
    }
    // Normals that cancel out, as on a fully selected closed shape, may leave a sum too short to
    // normalise; it is then kept as it is and the average direction moves practically nothing.
    const float length = Length3(AverageNormal);
    if (length > 1e-30f)
        for (int i = 0; i < 3; ++i) AverageNormal[i] /= length;
}

// ============================================================================
// [SECTION] Execute
// ============================================================================

void TKSN_ExtrudeModeler::Execute()
{
    TKSN_Viewport* viewport = KSN_ModelCurrentViewport();
    TKSN_Mesh* mesh = Mesh;
    if (!viewport || !mesh) return;

    // 2. Symmetry (the welding follows once the border is known).
    const bool symmetry = KSN_ModelSymmetrySwitch();
    KSN_ModelActivateSymmetry(mesh);

    const int oldVertices = mesh->vertexCount, oldPolygons = mesh->polygonCount;
    // A copy rather than a pointer, because the duplicates are filled from it after SetVertexCount
    // has resized the mesh's own array.
    const std::vector<float> base(mesh->baseVertices, mesh->baseVertices + 3 * size_t(oldVertices));
    const TSymmetry map(mesh, symmetry);
    // A hidden or locked polygon is never taken: in polygon selection a
    // layer locked or hidden after the selection keeps its polygons'
    // weights, and the extrusion would move the locked surface.
    auto polygonWeight = [&](int p) {
        return mesh->IsPolyLockedOrHidden(p) ? 0.0f : mesh->GetResolvedPSelect(map.PolygonMaster(p));
    };
    std::vector<TExtrudeEdgeInfo> borders;
    std::vector<std::array<int, 2>> borderEnds;   // the edges' vertices, kept past the resize
    std::vector<int32_t> duplicate;
    int duplicates = 0;
    // Rebuilds the border lists and the duplicate numbering from scratch and returns whether there
    // is anything to extrude. It can run several times, before and after the welding is made
    // permanent, because it clears its outputs on every call.
    auto findBorder = [&] {
        // 3. Fresh selection arrays and edges.
        mesh->BuildSelectionArraysWithSymmetry();
        mesh->BuildPolygonEdges();
        // The bulge direction reads this table further down, so it has to match the current vertex
        // count.
        if (mesh->vertexPolygons.GetRowCount() != mesh->vertexCount) mesh->BuildVertexPolygons();
        for (int p = 0; p < oldPolygons; ++p) mesh->SetCustomPFlagToFalse(p);

        // 4. Border edges: two polygons, exactly one of them taken.
        borders.clear();
        borderEnds.clear();
        std::vector<uint8_t> onBorder(size_t(oldVertices), 0);
        for (int e = 0; e < mesh->EdgeCount; ++e) {
            const TQORPolygonEdge& edge = mesh->Edges[size_t(e)];
            const int* row = mesh->EdgePolygons.GetRowCount() > e ? mesh->EdgePolygons.GetRow(e) : nullptr;
            // The row holds the polygon count followed by the polygons. Edges with one polygon or
            // more than two get no side quad, so a selection that ends just at open edges has no
            // border and is reported as nothing to extrude.
            if (!row || row[0] != 2) continue;
            const int p1 = row[1], p2 = row[2];
            const bool s1 = polygonWeight(p1) > kExtruded, s2 = polygonWeight(p2) > kExtruded;
            if (s1 == s2) continue;
            const int selected = s1 ? p1 : p2;
            // True when the selected polygon runs through the edge from V2 to V1. The side quad
            // uses it to pick the winding that fits its neighbours.
            bool reversed = false;
            const int n = mesh->Polygons[selected].Count;
            for (int c = 0; c < n; ++c)
                if (mesh->vGetPolyV(selected, c) == edge.V2 && mesh->vGetPolyV(selected, (c + 1) % n) == edge.V1)
                    reversed = true;
            onBorder[size_t(edge.V1)] = onBorder[size_t(edge.V2)] = 1;
            borders.push_back({e, selected, reversed});
            borderEnds.push_back({edge.V1, edge.V2});
        }

        // 5. One duplicate per border vertex, numbered after the old vertices.
        duplicate.assign(size_t(oldVertices), -1);
        // Numbers are handed out in vertex order without gaps: with 8 old vertices and border
        // vertices 2 and 5, vertex 2 gets duplicate 8 and vertex 5 gets duplicate 9. All others
        // keep -1, which later means that the vertex is moved in place.
        duplicates = 0;
        for (int v = 0; v < oldVertices; ++v)
            if (onBorder[size_t(v)]) duplicate[size_t(v)] = oldVertices + duplicates++;
        return !borders.empty() && duplicates > 0;
    };
    // On a welded mesh the border is found with the weld in force first, and
    // then once more as the permanent welding will leave the mesh: an
    // extrusion that finds nothing to extrude either way leaves the welding
    // as it was and records no step. Otherwise the step is recorded with the
    // mesh still welded, the welding made permanent and the border found
    // again on the plain vertex indices.
    TKSN_Undo_Node_Model* payload = nullptr;
    // Tells the later steps that the undo step was already taken on the welded mesh, so that one
    // extrusion does not record two.
    bool recorded = false;
    auto record = [&] {
        const TKSN_ModelProjectHooks& hooks = KSN_GetModelProjectHooks();
        if (hooks.BeforeSelect) hooks.BeforeSelect("NO_UNDO_MESSAGE");
        auto description = std::make_unique<TKSN_ExtrudeParameterDescription>();
        description->RelativeLength = RelativeLength;
        payload = KSN_SetupModelUndo(mesh, Lang.GetText(kExtrudeText), Repeat, std::move(description), CommandCB);
        recorded = true;
    };
    bool found = findBorder();
    if (found && mesh->Welded) {
        found = KSN_HoldsWithWeldingPermanent(mesh, findBorder);
        if (found) {
            record();
            KSN_MakeWeldingPermanentForEdit(mesh, &payload);
            found = findBorder();
        }
    }
    if (!found) {
        OS.WarningMessageNoRepeat("%s", Lang.GetText(kNothingToExtrudeText));
        return;
    }

    // 6. The offset.
    float d[3] = {0.0f, 0.0f, 0.0f};
    switch (DirectionType) {
    case DirectionHorizontal:
    case DirectionVertical:
    case DirectionDepth: {
        float axis[3] = {0.0f, 0.0f, 0.0f};
        // The three viewport directions must be consecutive in the enum, because their distance
        // from DirectionHorizontal selects the axis. The viewport's transposed rotation then
        // carries that axis into the world, and ToObjectSpace on into the mesh.
        axis[DirectionType - DirectionHorizontal] = 1.0f;
        Rotate(viewport->TransposedRotationMatrix, axis, d);
        ToObjectSpace(mesh, d);
        break;
    }
    case DirectionX:
    case DirectionY:
    // Already an axis of the object's own space, so it needs no rotation; X, Y and Z must be
    // consecutive in the enum as well.
    case DirectionZ: d[DirectionType - DirectionX] = 1.0f; break;
    default: std::copy(AverageNormal, AverageNormal + 3, d); break;
    }
    for (float& c : d) c *= Length;
    if (LengthType != LengthAbsolute) {
        // The lengths were measured on the resolved (scaled) positions.
        const float scale =
            (std::fabs(mesh->Transform_Scale[0]) + std::fabs(mesh->Transform_Scale[1]) +
             std::fabs(mesh->Transform_Scale[2])) / 3.0f;
        // Dividing by the mean scale makes the move on the base positions come out at the measured
        // size: with a scale of 2 on all axes, a measured length of 1 becomes an offset of 0.5. A
        // scale of zero gives no move instead of a division by zero.
        for (float& c : d) c = scale > 1e-30f ? c / scale : 0.0f;
    }
    const int axis = std::clamp(int(mesh->symmetryAxis), 0, 2);
    // The variants for symmetric meshes. With axis 0 and d = (1, 2, 0), a centre vertex moves by
    // (0, 2, 0), which keeps it on the centre line, and a far-side vertex by (-1, 2, 0), which
    // keeps the two halves mirrored.
    float dCentre[3] = {d[0], d[1], d[2]}, dMirror[3] = {d[0], d[1], d[2]};
    dCentre[axis] = 0.0f;
    dMirror[axis] = -d[axis];

    // Bulge: each vertex along the weighted normals around its master, from
    // the polygons as they are before the edit.
    std::vector<float> bulge;
    if (DirectionType == DirectionBulge) {
        bulge.assign(3 * size_t(oldVertices), 0.0f);
        for (int v = 0; v < oldVertices; ++v) {
            const int master = map.Master(v);
            const int* row = mesh->vertexPolygons.GetRow(master);
            float sumNormal[3] = {0.0f, 0.0f, 0.0f};
            for (int i = 1; row && i <= row[0]; ++i) {
                float normal[3];
                PolygonNormal(mesh, row[i], normal);
                // Weighting by selection keeps unselected neighbours, whose weight is 0, from
                // tilting the direction of a border vertex.
                const float w = mesh->GetResolvedPSelect(row[i]);
                for (int c = 0; c < 3; ++c) sumNormal[c] += w * normal[c];
            }
            const float length = Length3(sumNormal);
            // Rescaled to exactly Length, so the distance does not depend on how many polygons
            // meet at the vertex.
            if (length > 1e-30f)
                for (float& c : sumNormal) c = c / length * Length;
            std::copy(sumNormal, sumNormal + 3, &bulge[3 * size_t(v)]);
        }
    }
    // The move of old vertex k. A vertex on the far side follows its master
    // mirrored; one on the centre line keeps its axis coordinate. Without an
    // active symmetry map (the object has no symmetry) every vertex takes d.
    auto moveOf = [&](int k, float* out) {
        // Centre needs both conditions: the vertex is its own master and also its own mirror
        // partner. A master vertex with a partner elsewhere takes the plain move.
        const bool own = map.Master(k) == k;
        const bool centre = own && map.OwnMirror(k);
        if (DirectionType == DirectionBulge && !bulge.empty()) {
            // Reads the master's entry and then flips the axis coordinate for a far-side vertex,
            // so both halves get exactly mirrored values.
            const size_t at = 3 * size_t(map.Master(k));
            for (int i = 0; i < 3; ++i) out[i] = bulge[at + size_t(i)];
            if (map.Active() && centre) out[axis] = 0.0f;
            if (map.Active() && !own) out[axis] = -out[axis];
            return;
        }
        const float* chosen = !map.Active() ? d : centre ? dCentre : !own ? dMirror : d;
        std::copy(chosen, chosen + 3, out);
    };

    // Everything read through the symmetry maps is taken now: resizing the
    // mesh below resizes (and moves) the maps.
    std::vector<uint8_t> taken(size_t(oldPolygons), 0);
    // The decision is frozen here for the move in step 11, which runs after the resize, when
    // polygonWeight could no longer read the maps.
    for (int p = 0; p < oldPolygons; ++p) taken[size_t(p)] = polygonWeight(p) > kExtruded;
    std::vector<float> offsets(3 * size_t(oldVertices));
    for (int k = 0; k < oldVertices; ++k) moveOf(k, &offsets[3 * size_t(k)]);

    // 7. Undo, description, edit bracket.
    if (!recorded) record();
    // From here on the mesh changes, so every test that can end the command without an edit has to
    // stand above this line.
    mesh->BeginEditGeometry(payload);
    auto vertexScript = std::unique_ptr<TKSN_VertexAdjustmentScript>(mesh->CreateVertexScript(kScriptName));
    auto polygonScript = std::unique_ptr<TKSN_VertexAdjustmentScript>(mesh->CreatePolygonScript(kScriptName));

    // 8, 9. The duplicates.
    mesh->SetVertexCount(oldVertices + duplicates);
    mesh->SetPolygonCount(oldPolygons + int(borders.size()));
    for (int k = 0; k < oldVertices; ++k) {
        const int n = duplicate[size_t(k)];
        if (n < 0) continue;
        // The duplicate starts exactly on its original; the offset is added in step 11, when the
        // first taken polygon that uses it is visited.
        std::copy(&base[3 * size_t(k)], &base[3 * size_t(k)] + 3, mesh->baseVertices + 3 * size_t(n));
        mesh->VertexInfo[n] = TQORVertexInfo{0.0f, 0u, n};
        vertexScript->AddOpCode(1, 2);
        vertexScript->Stream.push_back(n);
        vertexScript->Stream.push_back(k);
    }

    // 10. One side quad per border edge, wound against its selected polygon.
    const bool textured = mesh->tVertexCount > 0;
    for (size_t i = 0; i < borders.size(); ++i) {
        const TExtrudeEdgeInfo& info = borders[i];
        const int P = oldPolygons + int(i), S = info.Polygon;
        const int e1 = borderEnds[i][0], e2 = borderEnds[i][1];
        const int d1 = duplicate[size_t(e1)], d2 = duplicate[size_t(e2)];
        // The selected polygon's texture vertices at the two edge ends. The duplicate beside an
        // end reuses the same one, so the quad has no width of its own in the UV layout. An
        // untextured mesh stores -1.
        int t1 = textured ? 0 : -1, t2 = textured ? 0 : -1;
        const TQORPolygon& selected = mesh->Polygons[S];
        for (int c = 0; textured && c < selected.Count; ++c) {
            if (mesh->vGetPolyV(S, c) == e1) t1 = selected.Points[c].VT;
            if (mesh->vGetPolyV(S, c) == e2) t2 = selected.Points[c].VT;
        }
        TQORPolygon& quad = mesh->Polygons[P];
        quad.Init();
        quad.CopyExceptPoints(&selected);
        quad.SetCount(4);
        // The quad has to run through each shared edge against the polygon on its other side.
        // Without Reversed the moved polygon goes from d1 to d2, so the first row goes from d2 to
        // d1 and closes from e1 to e2, opposite to the unselected neighbour. The second row is the
        // mirror case.
        const TQORPolygonPoint corners[2][4] = {{{e2, t2}, {d2, t2}, {d1, t1}, {e1, t1}},
                                                {{e1, t1}, {d1, t1}, {d2, t2}, {e2, t2}}};
        std::copy(corners[info.Reversed], corners[info.Reversed] + 4, quad.Points);
        // The quad takes over the selected polygon's attributes but starts without any flag bits.
        mesh->PolygonFlags[P] = 0;
        polygonScript->AddOpCode(1, 2);
        polygonScript->Stream.push_back(P);
        polygonScript->Stream.push_back(S);
        polygonScript->AddOpCode(3, 1);
        polygonScript->Stream.push_back(P);
    }

    // 11. The taken polygons move onto the duplicates, each vertex once.
    std::vector<uint8_t> moved(size_t(oldVertices + duplicates), 0);
    // Maps a vertex number back to the old vertex it came from, since the offsets were computed
    // for old vertices only. In the example of vertices 2 and 5, entry 8 holds 2 and entry 9 holds
    // 5.
    std::vector<int32_t> original(size_t(oldVertices + duplicates));
    for (int v = 0; v < oldVertices + duplicates; ++v) original[size_t(v)] = v;
    for (int k = 0; k < oldVertices; ++k)
        if (duplicate[size_t(k)] >= 0) original[size_t(duplicate[size_t(k)])] = k;
    for (int p = 0; p < oldPolygons; ++p) {
        if (!taken[size_t(p)]) continue;
        ++ExtrudedPolygonCount;
        TQORPolygon& polygon = mesh->Polygons[p];
        for (int c = 0; c < polygon.Count; ++c) {
            // A reference into the polygon, so assigning to it reconnects the corner. Border
            // corners switch to their duplicate while the original stays with the side quad and
            // the unselected neighbour; inner corners keep their vertex, which is moved in place.
            int& v = polygon.Points[c].V;
            if (v < 0 || v >= oldVertices) continue;
            if (duplicate[size_t(v)] >= 0) v = duplicate[size_t(v)];
            // Taken polygons share vertices, and without this mark a vertex used by four of them
            // would move four times as far.
            if (moved[size_t(v)]) continue;
            moved[size_t(v)] = 1;
            const float* offset = &offsets[3 * size_t(original[size_t(v)])];
            for (int i = 0; i < 3; ++i) mesh->baseVertices[3 * size_t(v) + i] += offset[i];
        }
    }

    // 12. Scripts attached before the edit ends, so the edit-time selection gets them.
    vertexScript->AddOpCode(8, 0);
    polygonScript->AddOpCode(8, 0);
    mesh->AddVertexAdjustmentScript(vertexScript.release());
    mesh->AddPolygonAdjustmentScript(polygonScript.release());
    mesh->EndEditGeometry(true);

    // 13. The selection moves onto the duplicates.
    for (int k = 0; k < oldVertices; ++k) {
        const int n = duplicate[size_t(k)];
        if (n < 0 || n >= mesh->vertexCount || k >= mesh->vertexCount) continue;
        // The weight is read before the original is cleared in the next line. With the selection
        // on the moved surface and off the old rim, running the tool again extrudes the same
        // surface further.
        mesh->VertexInfo[n].Select = mesh->GetResolvedVSelect(k);
        mesh->VertexInfo[k].Select = 0.0f;
    }
    mesh->AfterFullSelection();

    // 14.
    KSN_FinishModelEdit(mesh, true);
}
