// The automatic UV mapping (see KSN_AutoUV.h).
//
// Index: [SECTION] Settings · Helpers · Charts · Mapping
#include "KSN_AutoUV.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "KSN_DeformerShaper.h"
#include "KSN_Mesh.h"
#include "KSN_Modeler.h"
#include "KSN_Object.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORMemory.h"
#include "QORString.h"
#include "QORTimer.h"

// ============================================================================
// [SECTION] Settings
// ============================================================================

float QualityForUVMap = 0.8f;
// TestAutoUVMap blends these two limits by QualityForUVMap. They are cosines, so 0.2 lets a
// polygon turn about 78° away from its chart's seed and 0.8 only about 37°: higher quality means
// flatter charts, and usually more of them.
float AutoUV_CutoffCosThetaA_Min = 0.2f;
float AutoUV_CutoffCosThetaA_Max = 0.8f;
float AutoUV_CutoffCosThetaA = 0.5f;
// Scale of fully selected charts relative to unselected ones. Exactly 0 also switches off the
// weight test in AutoMapPolys, so charts then grow by direction alone.
float SelectionMagnifierForUVMap = 1.0f;
// Width and height of the intended texture in pixels; their reciprocals give the one-texel margins
// used for packing, normalising and the gutters.
int MinimumWidthForAutoUVMap = 1024;
int MinimumHeightForAutoUVMap = 1024;

namespace {

constexpr float kFlagged = 0.0499f;          // a polygon above this weight is mapped
// Measured against the seed and not the neighbour, so a soft selection cannot drift through a
// chart: with a seed of 0.5 a polygon of 0.55 joins, but one of 0.65 does not, even if it touches
// the first.
constexpr float kWeightSpread = 0.1f;        // largest weight difference to the seed within a chart
constexpr float kAxisAligned = 0.996194698f; // cos 5°: the plane of an axis
// About cos 45°: beyond it AutoMap_Flatten takes another reference axis.
constexpr float kReferenceAxis = 0.707107f;
constexpr int kOmittedText = 1259;
constexpr int kMessageLimit = 999;           // the OS layer shows no more of a message
constexpr int kCommandRedisplay = 147;

TKSN_AutoUVProjectHooks Hooks;
// Reset by a run once it has a mesh with polygons; a run that then finds nothing to map leaves the
// reset values. Bracket is added to at both ends of a run, the other phases are assigned once.
TKSN_AutoUVTimes Times;

// ============================================================================
// [SECTION] Helpers
// ============================================================================

void Normalise(float* v)
{
    const float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // Written as a negated comparison so that NaN lands here too. A zero-length input stays zero,
    // and callers rely on that: its dot product with anything is 0, which fails a positive
    // cut-off.
    if (!(s > 0.0f)) {
        v[0] = v[1] = v[2] = 0.0f;
        return;
    }
    const float r = KSN_FastInverseSqrt(s);
    for (int i = 0; i < 3; ++i) v[i] *= r;
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// No range check here: callers test ValidVertex first. The pointer goes straight into the mesh's
// array, so it must not be kept across anything that may reallocate the positions.
const float* Position(TKSN_Mesh* mesh, int v) { return mesh->resolvedVertices + 3 * size_t(v); }

bool ValidVertex(TKSN_Mesh* mesh, int v) { return v >= 0 && v < mesh->GetVCount(); }

// The polygon's normal: the mesh's when it keeps them, else Newell's from the
// resolved positions; not normalised.
void PolygonNormal(TKSN_Mesh* mesh, int p, float* n)
{
    if (mesh->polygonNormals) {
        std::memcpy(n, mesh->polygonNormals + 3 * size_t(p), 3 * sizeof(float));
        return;
    }
    // Newell's sum also works for bent and concave polygons, where the cross product of one corner
    // may mislead. A unit square in the XY plane, counter-clockwise seen from +Z, gives (0, 0, 2):
    // the direction is the normal and the length twice the area. An edge with an invalid end is
    // left out.
    n[0] = n[1] = n[2] = 0.0f;
    const TQORPolygon& polygon = mesh->Polygons[p];
    for (int c = 0; c < polygon.Count; ++c) {
        const int a = mesh->vGetPolyV(p, c), b = mesh->vGetPolyV(p, (c + 1) % polygon.Count);
        if (!ValidVertex(mesh, a) || !ValidVertex(mesh, b)) continue;
        const float* u = Position(mesh, a);
        const float* w = Position(mesh, b);
        n[0] += (u[1] - w[1]) * (u[2] + w[2]);
        n[1] += (u[2] - w[2]) * (u[0] + w[0]);
        n[2] += (u[0] - w[0]) * (u[1] + w[1]);
    }
}

// Every fan triangle of the polygon faces within the cut-off of the normal;
// a zero-area triangle fails, a polygon without triangles passes.
bool FacesLike(TKSN_Mesh* mesh, int q, const float* normal, float cutoff)
{
    const TQORPolygon& polygon = mesh->Polygons[q];
    if (!polygon.Points || polygon.Count < 3) return true;
    const int v0 = mesh->vGetPolyV(q, 0);
    if (!ValidVertex(mesh, v0)) return false;
    const float* p0 = Position(mesh, v0);
    // The fan runs (0, 1, 2), (0, 2, 3) and so on from corner 0. Testing the triangles singly
    // catches a bent polygon whose average normal would pass although one half faces away and
    // would fold over in the projection.
    for (int k = 1; k + 1 < polygon.Count; ++k) {
        const int v1 = mesh->vGetPolyV(q, k), v2 = mesh->vGetPolyV(q, k + 1);
        if (!ValidVertex(mesh, v1) || !ValidVertex(mesh, v2)) return false;
        const float* p1 = Position(mesh, v1);
        const float* p2 = Position(mesh, v2);
        const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        float n[3];
        Cross(e1, e2, n);
        Normalise(n);
        // Winding counts, since a triangle facing the opposite way has a negative cosine. A
        // zero-area triangle has the zero normal, so its dot product is 0 and it falls below the
        // cut-off.
        if (!(Dot(n, normal) >= cutoff)) return false;
    }
    return true;
}

// Whether a polygon's material index names an entry of the list. Others are
// never mapped and never touch the marks.
bool HasMaterial(const TQORPolygon& polygon, int materials)
{
    return polygon.Material >= 0 && polygon.Material < materials;
}

// Text 1259 for the object, n and the mixed materials, cut where the OS layer
// cuts (never inside a UTF-8 sequence).
std::string OmittedWarning(TKSN_Mesh* mesh, int omitted, const std::vector<uint8_t>& marks)
{
    const TKSN_Object* object = mesh->OwnerObject;
    std::string text = QORFormat(Lang.GetText(kOmittedText), object ? object->GetName() : "", omitted);
    // Mark 2 is what AutoMap_FlagPolygons gives a material with both mapped and unmapped polygons.
    // The loop stops once the text is over the limit, since further names would be cut off anyway.
    for (size_t m = 0; m < marks.size() && text.size() <= size_t(kMessageLimit); ++m) {
        if (marks[m] != 2) continue;
        TQORMaterial* material = mesh->GetMaterial(int(m));
        text += "\n-";
        text += material ? material->GetName() : "";
    }
    if (text.size() > size_t(kMessageLimit)) {
        // text[cut] is the first byte to be dropped. While it is a continuation byte (10xxxxxx),
        // the cut would split a character, so it moves back to the lead byte. A three-byte
        // character at 998 to 1000 gives cut 998 and goes as a whole.
        size_t cut = size_t(kMessageLimit);
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    return text;
}

double Milliseconds(TQORTimer& timer)
{
    // Reads and restarts the timer, so successive calls return the lengths of consecutive phases
    // and not times since the start.
    const double ms = timer.Read() * 1000.0;
    timer.Start();
    return ms;
}

} // namespace

// The reference is to the live record, which the next run overwrites; copy it to compare two runs.
const TKSN_AutoUVTimes& KSN_GetAutoUVTimes() { return Times; }
void KSN_SetAutoUVProjectHooks(const TKSN_AutoUVProjectHooks& hooks) { Hooks = hooks; }

// ============================================================================
// [SECTION] Charts
// ============================================================================

int AutoMap_GetStartingPolygon(TKSN_Mesh* mesh, float* normal, int from)
{
    // Only polygons with at least three corners can seed a chart, since the projection needs a
    // normal. On success `normal` holds the seed's unit normal, or zero for a polygon without
    // area; on -1 it is left untouched.
    for (int p = std::max(from, 0); p < mesh->GetPCount(); ++p) {
        const uint32_t flags = mesh->PolygonFlags[p];
        if (!(flags & QORPoly_Custom) || (flags & KSN_AUTOUV_ASSIGNED)) continue;
        if (!mesh->Polygons[p].Points || mesh->Polygons[p].Count <= 2) continue;
        PolygonNormal(mesh, p, normal);
        Normalise(normal);
        return p;
    }
    return -1;
}

void AutoMapPolys(TKSN_AutoMapNode* chart, TKSN_Mesh* mesh, int seedPolygon, std::vector<int32_t>& polygonToChart,
                  std::vector<int32_t>& ring)
{
    // During growth this list is only the work queue and may hold polygons that are not to be
    // mapped. It is emptied at the end; the lasting result is polygonToChart with the assigned
    // flags, from which AutoMap_GenerateNodeList fills the list again.
    chart->Polygons.clear();
    chart->Polygons.push_back(seedPolygon);
    const float cutoff = AutoUV_CutoffCosThetaA;
    const bool byWeight = SelectionMagnifierForUVMap != 0.0f;
    const float seedWeight = mesh->GetResolvedPSelect(seedPolygon);
    TQORLookupTable& around = mesh->vertexPolygons;
    // Only the ring the pass before added can give candidates: every
    // neighbour of an older polygon was tested then and either joined (and is
    // assigned now) or was refused, which ended the growth.
    size_t begin = 0;
    for (;;) {
        ring.clear();
        bool allAccepted = true;
        const size_t end = chart->Polygons.size();
        for (size_t i = begin; i < end; ++i) {
            const int p = chart->Polygons[i];
            // A neighbour not flagged for mapping can still be accepted below, but growth does not
            // spread through it, and AutoMap_GenerateNodeList later leaves it out of the chart.
            if (!(mesh->PolygonFlags[p] & QORPoly_Custom)) continue;
            const TQORPolygon& polygon = mesh->Polygons[p];
            for (int c = 0; polygon.Points && c < polygon.Count; ++c) {
                const int v = mesh->vGetPolyV(p, c);
                if (!ValidVertex(mesh, v)) continue;
                // Row layout: row[0] is the number of polygons around the vertex and the entries
                // follow from row[1]. Neighbours are therefore polygons that share a vertex, not
                // just an edge.
                const int* row = around[v];
                for (int k = 1; k <= row[0]; ++k) {
                    const int q = row[k];
                    const uint32_t flags = mesh->PolygonFlags[q];
                    if (flags & (QORPoly_Hidden | QORPoly_Locked | KSN_AUTOUV_ASSIGNED)) continue;
                    bool accept = FacesLike(mesh, q, chart->SeedNormal, cutoff);
                    if (accept && byWeight) {
                        const float difference = seedWeight - mesh->GetResolvedPSelect(q);
                        accept = difference <= kWeightSpread && difference >= -kWeightSpread;
                    }
                    if (!accept) {
                        // A refusal does not stop the current pass, only the next one: the rest of
                        // the ring is still tested and joined. The refused polygon stays
                        // unassigned and is free to join or seed a later chart.
                        allAccepted = false;
                        continue;
                    }
                    // Marked at once and not at the end of the pass, because the same polygon
                    // usually turns up again through a second shared vertex and would otherwise be
                    // queued twice.
                    mesh->PolygonFlags[q] |= KSN_AUTOUV_ASSIGNED;
                    polygonToChart[size_t(q)] = chart->Index;
                    ring.push_back(q);
                }
            }
        }
        // The ring just found starts where the list ended before the insert, so `begin` must be
        // taken first.
        begin = chart->Polygons.size();
        chart->Polygons.insert(chart->Polygons.end(), ring.begin(), ring.end());
        if (ring.empty() || !allAccepted) break;
    }
    chart->Polygons.clear();
}

void AutoMap_GenerateNodeList(TKSN_Mesh* mesh, std::vector<TKSN_AutoMapNode*>& charts,
                              std::vector<int32_t>& polygonToChart, std::vector<int32_t>& ring)
{
    polygonToChart.assign(size_t(std::max(mesh->GetPCount(), 0)), -1);
    // Growth indexes this table by vertex, so it needs one row per vertex. Only the row count is
    // compared here: a change of polygons that keeps the vertex count does not trigger a rebuild.
    if (mesh->vertexPolygons.GetRowCount() != mesh->GetVCount()) mesh->BuildVertexPolygons();
    float normal[3];
    int from = 0;
    for (;;) {
        const int seed = AutoMap_GetStartingPolygon(mesh, normal, from);
        if (seed < 0) break;
        // Polygons before the seed are either assigned or cannot be seeds, and the loop only ever
        // adds assigned flags, so the search may resume here instead of at 0.
        from = seed;
        auto* chart = new TKSN_AutoMapNode;
        chart->Index = int(charts.size());
        chart->SeedPolygon = seed;
        std::copy(normal, normal + 3, chart->SeedNormal);
        const int first = mesh->vGetPolyV(seed, 0);
        if (ValidVertex(mesh, first)) std::copy(Position(mesh, first), Position(mesh, first) + 3, chart->SeedPoint);
        charts.push_back(chart);
        AutoMapPolys(chart, mesh, seed, polygonToChart, ring);
        // Recorded whatever the growth decided about the seed, which it tests like any neighbour;
        // a bent seed can fail against its own normal. Without the flag set next, the search would
        // return the same seed again and the loop would not end.
        polygonToChart[size_t(seed)] = chart->Index;
        mesh->PolygonFlags[seed] |= KSN_AUTOUV_ASSIGNED;
    }
    // Refilling from polygonToChart lists a chart's polygons once each, in ascending order, and
    // drops those that growth took in but that are not flagged for mapping.
    for (int p = 0; p < mesh->GetPCount(); ++p) {
        const int c = polygonToChart[size_t(p)];
        if ((mesh->PolygonFlags[p] & QORPoly_Custom) && c >= 0 && c < int(charts.size()))
            charts[size_t(c)]->Polygons.push_back(p);
    }
}

// ============================================================================
// [SECTION] Mapping
// ============================================================================

bool AutoMap_FlagPolygons(TKSN_Mesh* mesh)
{
    const int polygons = mesh->GetPCount();
    for (int p = 0; p < polygons; ++p) {
        uint32_t& flags = mesh->PolygonFlags[p];
        // Clears marks left by an earlier run; a leftover assigned flag would hide the polygon
        // from seeding and growth.
        flags &= ~(KSN_AUTOUV_ASSIGNED | KSN_AUTOUV_CLEARED);
        const bool mapped = !(flags & (QORPoly_Hidden | QORPoly_Locked)) && mesh->GetResolvedPSelect(p) > kFlagged;
        flags = mapped ? (flags | QORPoly_Custom) : (flags & ~uint32_t(QORPoly_Custom));
    }
    for (int v = 0; v < mesh->GetVCount(); ++v) mesh->VertexInfo[v].Flags &= ~KSN_AUTOUV_ASSIGNED;

    const int materials = mesh->GetMaterialCount();
    // One mark per material: 0 when no polygon flagged for mapping uses it, 1 when it is used by
    // flagged polygons only, 2 when it is mixed.
    std::vector<uint8_t> marks(size_t(std::max(materials, 0)), 0);
    // A polygon without a valid material has no whole material to belong to:
    // it is left unmapped and marks nothing.
    for (int p = 0; p < polygons; ++p)
        if ((mesh->PolygonFlags[p] & QORPoly_Custom) && !HasMaterial(mesh->Polygons[p], materials))
            mesh->PolygonFlags[p] &= ~uint32_t(QORPoly_Custom);
    // Indexing by material without a check is fine here because the loop above has unflagged the
    // polygons whose material is out of range.
    for (int p = 0; p < polygons; ++p)
        if (mesh->PolygonFlags[p] & QORPoly_Custom) marks[size_t(mesh->Polygons[p].Material)] = 1;
    int mixed = 0;
    // Hidden, locked and unselected polygons count alike. If polygons 0, 1 and 2 share a material
    // and only 0 and 1 are flagged, polygon 2 turns the mark from 1 to 2; the next loop then
    // unflags 0 and 1 and the warning reports 2 omitted.
    for (int p = 0; p < polygons; ++p) {
        if (mesh->PolygonFlags[p] & QORPoly_Custom) continue;
        if (!HasMaterial(mesh->Polygons[p], materials)) continue;
        uint8_t& mark = marks[size_t(mesh->Polygons[p].Material)];
        if (mark) {
            mark = 2;
            ++mixed;
        }
    }
    if (mixed > 0) {
        int omitted = 0;
        for (int p = 0; p < polygons; ++p)
            if ((mesh->PolygonFlags[p] & QORPoly_Custom) && marks[size_t(mesh->Polygons[p].Material)] == 2) {
                mesh->PolygonFlags[p] &= ~uint32_t(QORPoly_Custom);
                ++omitted;
            }
        // Passed through "%s" because object and material names may contain a percent sign, which
        // must not be read as a format.
        OS.WarningMessage("%s", OmittedWarning(mesh, omitted, marks).c_str());
    }
    int set = 0;
    for (int m = 0; m < materials; ++m) {
        TQORMaterial* material = mesh->GetMaterial(m);
        if (!material) break;
        // Set only for materials whose polygons are all being mapped. The return value says
        // whether there is at least one; without one the caller stops before the edit begins.
        material->MappingMark = marks[size_t(m)] == 1;
        set += material->MappingMark;
    }
    return set > 0;
}

void AutoMap_Flatten(TKSN_Mesh* mesh, TKSN_AutoMapNode* chart, float magnifier)
{
    const float* N = chart->SeedNormal;
    float U[3], V[3];
    // Within 5° of an axis, the chart is projected straight along it, so its UV axes are world
    // axes. The sign of the normal is ignored: faces towards +X and -X get the same U and V.
    if (std::fabs(N[0]) > kAxisAligned) {
        U[0] = 0, U[1] = 1, U[2] = 0;
        V[0] = 0, V[1] = 0, V[2] = 1;
    } else if (std::fabs(N[1]) > kAxisAligned) {
        U[0] = 1, U[1] = 0, U[2] = 0;
        V[0] = 0, V[1] = 0, V[2] = 1;
    } else if (std::fabs(N[2]) > kAxisAligned) {
        U[0] = 1, U[1] = 0, U[2] = 0;
        V[0] = 0, V[1] = 1, V[2] = 0;
    } else {
        // Z serves as reference unless the normal leans strongly to +X or +Y. A normal within 5°
        // of Z was handled above, so R is never parallel to N and U cannot shrink to nothing.
        float R[3] = {0, 0, 1};
        if (N[0] > kReferenceAxis) {
            R[0] = 0, R[1] = 1, R[2] = 0;
        } else if (N[1] > kReferenceAxis) {
            R[0] = 1, R[1] = 0, R[2] = 0;
        }
        // Removes from R its part along N, which leaves U in the chart's plane. For N = (0.6, 0,
        // 0.8), rn is 0.8 and U is (-0.48, 0, 0.36), normalised to (-0.8, 0, 0.6); V = N x U is
        // then (0, -1, 0).
        const float rn = Dot(R, N);
        for (int i = 0; i < 3; ++i) U[i] = R[i] - rn * N[i];
        Normalise(U);
        Cross(N, U, V);
        Normalise(V);
    }
    // Blends from scale 1 at weight 0 to the magnifier at weight 1: weight 0.5 with magnifier 2
    // gives 1.5. One factor serves the whole chart, so neighbouring polygons stay joined.
    // AutoMap_ChartWeight must have run before.
    const float s = chart->AverageWeight * magnifier + (1.0f - chart->AverageWeight);
    bool first = true;
    float box[4] = {0, 0, 0, 0};
    for (int p : chart->Polygons) {
        const TQORPolygon& polygon = mesh->Polygons[p];
        for (int c = 0; c < polygon.Count; ++c) {
            const int v = mesh->vGetPolyV(p, c), t = polygon.Points[c].VT;
            if (!ValidVertex(mesh, v) || t < 0 || t >= mesh->GetTVCount()) continue;
            const float* x = Position(mesh, v);
            const float u = Dot(U, x) * s, w = Dot(V, x) * s;
            mesh->tVertices[2 * t] = u;
            mesh->tVertices[2 * t + 1] = w;
            if (first) {
                box[0] = box[2] = u;
                box[1] = box[3] = w;
                first = false;
            }
            box[0] = std::min(box[0], u);
            box[1] = std::min(box[1], w);
            box[2] = std::max(box[2], u);
            box[3] = std::max(box[3], w);
        }
    }
    for (int p : chart->Polygons) {
        const TQORPolygon& polygon = mesh->Polygons[p];
        for (int c = 0; c < polygon.Count; ++c) {
            const int t = polygon.Points[c].VT;
            if (t < 0 || t >= mesh->GetTVCount()) continue;
            // Runs once per corner, so it relies on corners not sharing texture vertices: a shared
            // one would be shifted twice. TestAutoUVMap calls MakeTextureVerticesFree beforehand
            // and joins equal ones only at the very end.
            mesh->tVertices[2 * t] -= box[0];
            mesh->tVertices[2 * t + 1] -= box[1];
        }
    }
    // With the chart moved to the origin, entries 2 and 3 are its width and height, which the area
    // sum before packing multiplies.
    chart->UVBox[0] = chart->UVBox[1] = 0.0f;
    chart->UVBox[2] = box[2] - box[0];
    chart->UVBox[3] = box[3] - box[1];
}

void AutoMap_ChartWeight(TKSN_Mesh* mesh, TKSN_AutoMapNode* chart)
{
    double sum = 0.0;
    int corners = 0;
    for (int p : chart->Polygons) {
        const TQORPolygon& polygon = mesh->Polygons[p];
        for (int c = 0; c < polygon.Count; ++c) {
            const int v = mesh->vGetPolyV(p, c);
            if (!ValidVertex(mesh, v)) continue;
            // Averaged over corners, so a vertex counts once for each polygon of the chart that
            // uses it. Two triangles sharing an edge of weight 1, with their other vertices at 0,
            // give 4 / 6 = 0.67 and not 0.5.
            sum += mesh->GetResolvedVSelect(v);
            ++corners;
        }
    }
    // A chart without valid corners gets weight 0, which AutoMap_Flatten turns into scale 1.
    chart->AverageWeight = corners ? float(sum / corners) : 0.0f;
}

namespace {

// Step J for one chart: a gutter of one texel, or a tenth of a smaller extent.
void Shrink(TKSN_Mesh* mesh, TKSN_AutoMapNode* chart, float tu, float tv)
{
    bool first = true;
    float box[4] = {0, 0, 0, 0};
    // Calls f once per corner. The second use changes the UVs in place, so this has to run before
    // ShareTextureVertices; afterwards a shared texture vertex would be moved several times.
    auto each = [&](auto f) {
        for (int p : chart->Polygons) {
            const TQORPolygon& polygon = mesh->Polygons[p];
            for (int c = 0; c < polygon.Count; ++c) {
                const int t = polygon.Points[c].VT;
                if (t >= 0 && t < mesh->GetTVCount()) f(mesh->tVertices + 2 * t);
            }
        }
    };
    each([&](const float* uv) {
        if (first) {
            box[0] = box[2] = uv[0];
            box[1] = box[3] = uv[1];
            first = false;
        }
        box[0] = std::min(box[0], uv[0]);
        box[1] = std::min(box[1], uv[1]);
        box[2] = std::max(box[2], uv[0]);
        box[3] = std::max(box[3], uv[1]);
    });
    if (first) return;
    const float w = box[2] - box[0], h = box[3] - box[1];
    // The cap of a tenth keeps small charts from collapsing or turning inside out: one 5 texels
    // wide loses 0.5 at each side and keeps 4, while one 100 texels wide loses 1 at each side and
    // keeps 98.
    const float mu = std::min(tu, 0.1f * w), mv = std::min(tv, 0.1f * h);
    each([&](float* uv) {
        // Maps the old extent linearly onto the one reduced by mu at both ends. A chart with no
        // extent in a direction would divide by zero, so its corners go to the box edge plus the
        // margin.
        uv[0] = w > 1e-30f ? box[0] + mu + (uv[0] - box[0]) / w * (w - 2.0f * mu) : box[0] + mu;
        uv[1] = h > 1e-30f ? box[1] + mv + (uv[1] - box[1]) / h * (h - 2.0f * mv) : box[1] + mv;
    });
    // Holds the box before shrinking, gutter included, as minimum and maximum corners; after
    // AutoMap_Flatten the last two entries were sizes from the origin.
    chart->UVBox[0] = box[0];
    chart->UVBox[1] = box[1];
    chart->UVBox[2] = box[2];
    chart->UVBox[3] = box[3];
}

// Step K: corners of one vertex with equal UVs take the lower texture vertex.
void ShareTextureVertices(TKSN_Mesh* mesh)
{
    TQORLookupTable& around = mesh->vertexPolygons;
    const float* uv = mesh->tVertices;
    for (int p = 0; p < mesh->GetPCount(); ++p) {
        const TQORPolygon& polygon = mesh->Polygons[p];
        for (int c = 0; polygon.Points && c < polygon.Count; ++c) {
            const int t = polygon.Points[c].VT;
            const int v = mesh->vGetPolyV(p, c);
            if (t < 0 || !ValidVertex(mesh, v)) continue;
            const int* row = around[v];
            for (int k = 1; k <= row[0]; ++k) {
                const int q = row[k];
                if (q == p) continue;
                TQORPolygon& other = mesh->Polygons[q];
                // Only corners at the same mesh vertex are joined, so different vertices that
                // happen to land on one UV stay separate. Taking only higher indices means
                // references can only go down, whatever the order of polygons. Abandoned texture
                // vertices are left for DeleteUnusedTextureVertices.
                for (int d = 0; other.Points && d < other.Count; ++d) {
                    const int t2 = other.Points[d].VT;
                    if (t2 <= t || mesh->vGetPolyV(q, d) != v) continue;
                    if (std::fabs(uv[2 * t2] - uv[2 * t]) < 1e-10f && std::fabs(uv[2 * t2 + 1] - uv[2 * t + 1]) < 1e-10f)
                        other.Points[d].VT = t;
                }
            }
        }
    }
}

} // namespace

void TestAutoUVMap(TKSN_Mesh* mesh, TKSN_Undo_Node_Model* undo)
{
    if (!mesh || mesh->GetPCount() <= 0) return;
    TQORTimer timer, phase;
    timer.Start();
    phase.Start();
    Times = {};

    // A. Preparation.
    AutoUV_CutoffCosThetaA =
        QualityForUVMap * AutoUV_CutoffCosThetaA_Max + (1.0f - QualityForUVMap) * AutoUV_CutoffCosThetaA_Min;
    const float magnifier = SelectionMagnifierForUVMap;
    // One texel in UV units, 1 / 1024 = 0.00098 by default. The lower limit of 1 avoids a division
    // by zero if the setting is 0.
    const float tu = 1.0f / float(std::max(MinimumWidthForAutoUVMap, 1));
    const float tv = 1.0f / float(std::max(MinimumHeightForAutoUVMap, 1));
    float margins[2] = {tu, tv};

    // B. Whole materials only.
    if (!AutoMap_FlagPolygons(mesh)) {
        // The caller's undo node restores the mesh it holds: an empty one
        // would empty the mesh on Undo, so it takes the unchanged mesh.
        const TKSN_MeshEditHooks& edit = KSN_GetMeshEditHooks();
        if (undo && edit.SnapshotForUndo)
            edit.SnapshotForUndo(undo, mesh, mesh->GetVCount(), mesh->GetTVCount(), mesh->GetPCount(),
                                 mesh->symmetryOffset);
        return;
    }
    OS.DoProgress();

    // C. Edit bracket.
    // The bracket rebuilds stale selection lists, which rewrites the custom
    // flags: the polygons flagged for mapping are carried across it.
    std::vector<uint8_t> flagged(size_t(mesh->GetPCount()));
    for (int p = 0; p < mesh->GetPCount(); ++p) flagged[size_t(p)] = (mesh->PolygonFlags[p] & QORPoly_Custom) != 0;
    // From here to EndEditGeometry there is no early return; one added in between would leave the
    // edit open and the charts undeleted.
    mesh->BeginEditGeometry(undo);
    for (int p = 0; p < mesh->GetPCount(); ++p)
        mesh->PolygonFlags[p] = flagged[size_t(p)] ? (mesh->PolygonFlags[p] | QORPoly_Custom)
                                                   : (mesh->PolygonFlags[p] & ~uint32_t(QORPoly_Custom));
    // AutoMap_Flatten writes UVs corner by corner, so a texture vertex used by two charts would
    // keep only the later projection.
    mesh->MakeTextureVerticesFree();
    mesh->OnSelectionChanged();
    Times.Bracket += Milliseconds(phase);

    // D, E. Charts.
    std::vector<TKSN_AutoMapNode*> charts;
    std::vector<int32_t> polygonToChart, ring;
    AutoMap_GenerateNodeList(mesh, charts, polygonToChart, ring);
    Times.Growth = Milliseconds(phase);
    OS.DoProgress();

    // F, G. Statistics and flattening.
    for (TKSN_AutoMapNode* chart : charts) {
        // The weight comes first because flattening scales the chart by it.
        AutoMap_ChartWeight(mesh, chart);
        if (!chart->Polygons.empty()) AutoMap_Flatten(mesh, chart, magnifier);
    }
    Times.Flattening = Milliseconds(phase);
    OS.DoProgress();

    // H. Packing.
    float totalArea = 0.0f;
    for (const TKSN_AutoMapNode* chart : charts) totalArea += chart->UVBox[2] * chart->UVBox[3];
    BinPack3(mesh, charts.data(), int(charts.size()), totalArea, margins);
    Times.Packing = Milliseconds(phase);
    OS.DoProgress();

    // I, J. Normalisation and gutters.
    // The packer's rebuild flags every polygon the selection touches, among
    // them polygons this run does not map (omitted, locked or of another
    // material): they would be rescaled with the new layout, though their
    // material's map still follows their old UVs. Only the polygons flagged
    // for mapping are normalised; the rebuild's flags stay on the mesh.
    std::vector<uint8_t> touched(size_t(mesh->GetPCount()));
    for (int p = 0; p < mesh->GetPCount(); ++p) {
        uint32_t& flags = mesh->PolygonFlags[p];
        touched[size_t(p)] = (flags & QORPoly_Custom) != 0;
        flags = flagged[size_t(p)] ? (flags | QORPoly_Custom) : (flags & ~uint32_t(QORPoly_Custom));
    }
    mesh->NormalizeUVs(margins, true);
    for (int p = 0; p < mesh->GetPCount(); ++p)
        mesh->PolygonFlags[p] = touched[size_t(p)] ? (mesh->PolygonFlags[p] | QORPoly_Custom)
                                                   : (mesh->PolygonFlags[p] & ~uint32_t(QORPoly_Custom));
    // Done after normalising because the gutter is measured in texels of the finished map; a later
    // rescale would change its width.
    for (TKSN_AutoMapNode* chart : charts)
        if (!chart->Polygons.empty()) Shrink(mesh, chart, tu, tv);
    Times.Normalising = Milliseconds(phase);

    // K. Sharing.
    ShareTextureVertices(mesh);
    Times.Sharing = Milliseconds(phase);

    // L. End.
    mesh->DeleteUnusedTextureVertices();
    // The bracket's end rebuilds the texture-vertex table and the bindings'
    // polygon lists (what OnVTsChanged does) after its own clean-up, so they
    // are built once, not twice.
    mesh->EndEditGeometry(true);
    const TKSN_ModelProjectHooks& model = KSN_GetModelProjectHooks();
    if (model.UpdateLayers) model.UpdateLayers();
    if (Hooks.OnAllViewportsChanged) Hooks.OnAllViewportsChanged();
    QOREvents_PushEvent(kCommandRedisplay);
    Times.Charts = int(charts.size());
    // AutoMap_GenerateNodeList allocated the nodes and this function owns them; the packer and the
    // mapping steps only borrowed the pointers.
    for (TKSN_AutoMapNode* chart : charts) delete chart;
    Times.Bracket += Milliseconds(phase);
}
