// The polygon reduction tool (see KSN_PolygonReductionModeler.h).
//
// Index: [SECTION] Tool · Command · Execute · Passes · Clicks and preview
#include "KSN_PolygonReductionModeler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <memory>

#include "KSN_Deformer.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Parameter.h"
#include "KSN_ParallelBlocks.h"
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
// Work shared out on the pool comes in blocks of these many items.
constexpr size_t kPolygonBlock = 4096, kEdgeBlock = 4096, kCandidateBlock = 1024;
constexpr int kSimpleCorners = 64;   // the most corners of a simple polygon (GetSimpleJoinedSpan)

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

using TCandidateList = TScratchList<TKSN_PolyReduceEdge>;

// The candidates in ascending score, equal scores in their list order, as
// keys whose lower 32 bits are the candidate's place in the list. Above the
// place is the score's bits (scores are 0..1, whose bit patterns rise with
// the value), so the keys are distinct and their ascending order is the one a
// stable comparison sort on the score gives. The keys are sorted on their
// upper half by a stable radix sort (the lower half is already ascending),
// read in sequence rather than through the candidates, which stay in place.
// Both key lists are written first on the pool.
using TKeyList = TScratchList<uint64_t>;

// What a join reads of a sorted candidate; the polygons of a join made in a
// pass are as scored, so the scoring's plan holds for them.
using TJoinEntry = TPassJoin;

void SortByScore(const TCandidateList& candidates, TKeyList& keys, TKeyList& swap)
{
    constexpr size_t kKeyBlock = 65536;
    const size_t n = candidates.size();
    keys.resize(n);
    auto key = [&candidates](size_t i) {
        uint32_t bits;
        std::memcpy(&bits, &candidates[i].Score, sizeof bits);
        return uint64_t(bits) << 32 | uint64_t(i);
    };
    if (n < 2) {
        if (n == 1) keys[0] = key(0);
        return;
    }
    const size_t touched = std::min(swap.size(), n);
    swap.resize(n);
    // Each digit pass on the pool: every block of keys counts its digits,
    // the counts become each block's first place per digit (digit by digit,
    // block by block within a digit), and every block moves its keys in
    // order. That is the one-thread stable pass, cut at the blocks.
    constexpr int kDigitBits = 11, kDigits = 1 << kDigitBits;
    constexpr int kFirstShift = 32;
    const size_t blocks = (n + kKeyBlock - 1) / kKeyBlock;
    std::vector<uint32_t> counts(blocks * kDigits);
    // The keys are made block by block, each block counting the first digit
    // of its keys as it writes them and touching its stretch of the swap list
    // that has not been touched before, in one walk rather than three.
    auto fill = [&](size_t firstBlock, size_t endBlock) {
        for (size_t b = firstBlock; b < endBlock; ++b) {
            uint32_t* own = counts.data() + b * kDigits;
            const size_t first = b * kKeyBlock, end = std::min(n, first + kKeyBlock);
            for (size_t i = first; i < end; ++i) {
                keys[i] = key(i);
                ++own[(keys[i] >> kFirstShift) & (kDigits - 1)];
            }
            if (end > touched)
                std::fill(swap.begin() + ptrdiff_t(std::max(first, touched)), swap.begin() + ptrdiff_t(end), 0u);
        }
    };
    KSN_RunInBlocks(blocks, 1, fill, true);
    for (int shift = kFirstShift; shift < 64; shift += kDigitBits) {
        auto digit = [shift](uint64_t key) { return size_t((key >> shift) & (kDigits - 1)); };
        auto count = [&](size_t firstBlock, size_t endBlock) {
            for (size_t b = firstBlock; b < endBlock; ++b) {
                uint32_t* own = counts.data() + b * kDigits;
                std::fill(own, own + kDigits, 0u);
                for (size_t i = b * kKeyBlock, end = std::min(n, i + kKeyBlock); i < end; ++i) ++own[digit(keys[i])];
            }
        };
        if (shift != kFirstShift) KSN_RunInBlocks(blocks, 1, count, true);
        // A digit that all keys share moves nothing.
        const size_t shared = digit(keys[0]);
        size_t sharing = 0;
        for (size_t b = 0; b < blocks; ++b) sharing += counts[b * kDigits + shared];
        if (sharing == n) continue;
        uint32_t total = 0;
        for (size_t d = 0; d < size_t(kDigits); ++d)
            for (size_t b = 0; b < blocks; ++b) total += std::exchange(counts[b * kDigits + d], total);
        auto move = [&](size_t firstBlock, size_t endBlock) {
            for (size_t b = firstBlock; b < endBlock; ++b) {
                uint32_t* place = counts.data() + b * kDigits;
                for (size_t i = b * kKeyBlock, end = std::min(n, i + kKeyBlock); i < end; ++i)
                    swap[place[digit(keys[i])]++] = keys[i];
            }
        };
        KSN_RunInBlocks(blocks, 1, move, true);
        keys.swap(swap);
    }
}

// The corners of all polygons before and after the pass's clean-up, and
// whether some polygon had 1 or 2 before it.
struct TCornerTally {
    int64_t Before = 0, After = 0;
    bool Short = false;
};

// The clean-up of a pass, CleanPolygonsAfterEdit(true, false, false), on the
// pool: without a script and without moving polygons it only drops the
// repeated corners of each marked polygon of 3 corners or more, which reads
// and writes that polygon alone. The corners are counted around it in the
// same walk; sums and "some" do not depend on the order of the blocks.
TCornerTally CleanMarkedPolygons(TKSN_Mesh* mesh)
{
    const size_t polygons = size_t(std::max(mesh->polygonCount, 0));
    const size_t blocks = (polygons + kPolygonBlock - 1) / kPolygonBlock;
    std::vector<TCornerTally> tallies(blocks);
    auto cleanBlock = [mesh, polygons, &tallies](size_t firstBlock, size_t endBlock) {
        for (size_t b = firstBlock; b < endBlock; ++b) {
            TCornerTally tally;
            for (size_t p = b * kPolygonBlock, end = std::min(polygons, p + kPolygonBlock); p < end; ++p) {
                TQORPolygon& polygon = mesh->Polygons[p];
                const int n = polygon.Count;
                tally.Before += n;
                tally.Short = tally.Short || n == 1 || n == 2;
                if (mesh->GetCustomPFlag(int(p)) && n >= 3 && polygon.Points) DeleteDuplicatePointsInPolygon(&polygon);
                tally.After += polygon.Count;
            }
            tallies[b] = tally;
        }
    };
    KSN_RunInBlocks(blocks, 1, cleanBlock, true);
    TCornerTally tally;
    for (const TCornerTally& t : tallies) {
        tally.Before += t.Before;
        tally.After += t.After;
        tally.Short = tally.Short || t.Short;
    }
    return tally;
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

// Of a simple polygon, the copy that GetJoinedCorners works on is the
// polygon's own corners.
bool IsSimpleJoinPolygon(TKSN_Mesh* mesh, const TQORPolygon& polygon, float* box)
{
    const int n = polygon.Count;
    if (!polygon.Points || n < 3 || n > kSimpleCorners) return false;
    int e[kSimpleCorners];
    for (int c = 0; c < n; ++c) {
        const int v = polygon.Points[c].V;
        if (v < 0 || v >= mesh->vertexCount) return false;
        e[c] = mesh->GetEffectiveVertex(v);
        if (e[c] < 0 || e[c] >= mesh->vertexCount) return false;
        for (int k = 0; k < c; ++k)
            if (e[k] == e[c]) return false;
    }
    TBox corners;
    for (int c = 0; c < n; ++c) corners.Add(mesh->resolvedVertices + 3 * size_t(e[c]));
    std::copy(corners.Min, corners.Min + 3, box);
    std::copy(corners.Max, corners.Max + 3, box + 3);
    return true;
}

// The same searches on the same corners as GetJoinedCorners give the same
// answer and plan. The joined corners are all of A's and all of B's but two;
// when those two are A's as well (the usual join, over a side that the
// polygons run in opposite directions), the joined box is the union of the
// polygons' boxes. A box's bounds are the least and the greatest of its
// coordinates in any order of adding them: a coordinate that is not a number
// never enters (std::min and std::max keep the bound they hold), and signed
// zeros, whose sign may depend on the order, give differences of the same
// size, so the same squares and diagonal.
int GetSimpleJoinedSpan(TKSN_Mesh* mesh, const uint8_t* simple, const float* boxes, int a, int b, int va, int vb,
                        TJoinPlan& plan, float& span)
{
    plan = TJoinPlan{};
    if (a == b || a < 0 || b < 0 || a >= mesh->polygonCount || b >= mesh->polygonCount || !simple[a] || !simple[b])
        return -1;
    const TQORPolygon& A = mesh->Polygons[a];
    const TQORPolygon& B = mesh->Polygons[b];
    const int nA = A.Count, nB = B.Count;
    int eA[kSimpleCorners], eB[kSimpleCorners];
    for (int c = 0; c < nA; ++c) eA[c] = mesh->GetEffectiveVertex(A.Points[c].V);
    for (int c = 0; c < nB; ++c) eB[c] = mesh->GetEffectiveVertex(B.Points[c].V);
    TJoinPlan found;
    if (!FindJoinOfDistinctCorners(eA, nA, eB, nB, va, vb, found)) return 0;
    const int startA = found.StartA, atB = found.AtB;
    auto find = [](const int* e, int n, int v) {
        for (int c = 0; c < n; ++c)
            if (e[c] == v) return c;
        return -1;
    };
    if (nA + nB - 2 > QOR_POLYGON_MAX_CORNERS) return 0;
    plan = found;
    TBox box;
    if (find(eA, nA, vb) >= 0 && find(eA, nA, eB[atB == 0 ? nB - 1 : atB - 1]) >= 0) {
        const float* boxA = boxes + 6 * size_t(a);
        const float* boxB = boxes + 6 * size_t(b);
        for (int k = 0; k < 3; ++k) {
            box.Min[k] = std::min(boxA[k], boxB[k]);
            box.Max[k] = std::max(boxA[3 + k], boxB[3 + k]);
        }
        box.Any = true;
    } else {
        for (int k = 0, c = startA; k < nA; ++k) {
            box.Add(mesh->resolvedVertices + 3 * size_t(eA[c]));
            if (++c == nA) c = 0;
        }
        for (int k = 1, c = atB; k <= nB - 2; ++k) {
            if (++c == nB) c = 0;
            box.Add(mesh->resolvedVertices + 3 * size_t(eB[c]));
        }
    }
    span = box.Diagonal();
    return 1;
}

const char* const TKSN_PolygonReductionModeler::PassStepNames[kPassStepCount] = {
    "marks", "edges", "normals", "collect", "score", "sort", "join", "table", "symmetry", "redundant", "clean"};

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
            KSN_RestoreModelSelectionMode(*description);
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
    // through the weld map and drops the map; so the welding is made
    // permanent first, as extrude and subdivision do, once the node's
    // snapshot holds the welded mesh that Undo returns to.
    TKSN_Undo_Node_Model* payload = KSN_SetupModelUndo(
        mesh, kUndoMessage, Repeat, std::make_unique<TKSN_PolygonReductionParameterDescription>(), CommandCB);
    KSN_MakeWeldingPermanentForEdit(mesh, &payload);
    mesh->BuildSelectionArraysWithSymmetry();
    mesh->BeginEditGeometry(payload);
    ExecuteReducePolygons();
    auto last = std::chrono::steady_clock::now();
    auto lap = [&last] {
        const auto now = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::milli>(now - std::exchange(last, now)).count();
    };
    // The bracket's end builds the vertex-to-polygon table after it drops
    // the emptied polygons, so the sweep leaves it.
    if (JoinsDone != 0) mesh->DeleteUnusedVertices(true, false, false);
    SweepMilliseconds = lap();
    mesh->EndEditGeometry(true);
    EndEditMilliseconds = lap();
    // The restored weights are of the selection type in use; the other set
    // follows now, not at whatever edit next converts them.
    mesh->AfterFullSelection();
    // The bracket's end built the vertex-to-polygon table after its last
    // change of the corners, and nothing since moves a corner.
    KSN_FinishModelEdit(mesh, false);
    FinishMilliseconds = lap();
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
    TCandidateList candidates;
    std::vector<int> blockCounted;
    std::vector<size_t> blockFound;
    // Written in full (normals) or where read (spans) by the pool's blocks.
    TScratchList<float> normals, bases;   // bases: the scores before the jitter
    TScratchList<uint8_t> simplePolygons;
    TScratchList<float> polygonBoxes;   // of the simple polygons: least, then greatest coordinates
    TScratchList<TJoinPlan> plans;        // per candidate, where its joined corners come from
    std::vector<size_t> blockJoinable;
    // The generator's numbers drawn ahead, in order; those from jitterNext
    // on are not yet handed out and go to the next pass.
    TScratchList<uint8_t> jitters;
    size_t jitterNext = 0;
    TKeyList order, orderSwap;
    TScratchList<TJoinEntry> joinList;
    // The polygons of the pass's joins, for the table's update after them.
    std::vector<int> joined;
    TVertexPolygonsUpdate tableUpdate;
    // The selection each pass's tidy-up rebuilds, kept from pass to pass.
    TKSN_CornerEditSelection selection;
    TPassJoinWork passJoins;
    const TKeepRedundantVertexScratch keepRemovalArrays;
    // The draws of QORrandom after QORSetRandomSeed(kSeed), without its lock
    // per number.
    TQORRandomGenerator jitter(kSeed);

    // Whether no two polygons can span more than MaxSpan: the box of all the
    // vertices does not. A box of some of them has edges no longer, in floats
    // too (rounding keeps the order of differences, squares, sums and roots),
    // so its diagonal is no longer either; a coordinate that is not a number
    // would escape both boxes differently, so it turns the shortcut off. The
    // joins move no vertex, so one look serves the whole run.
    bool spanBounded = false;
    if (mesh->resolvedVertices) {
        TBox all;
        bool numbers = true;
        for (int v = 0; v < mesh->vertexCount; ++v) {
            const float* p = mesh->resolvedVertices + 3 * size_t(v);
            numbers = numbers && !std::isnan(p[0]) && !std::isnan(p[1]) && !std::isnan(p[2]);
            all.Add(p);
        }
        spanBounded = numbers && all.Diagonal() <= MaxSpan;
    }

    // Whether the two polygons of an edge may be joined at all (the angle
    // aside); reads the mesh only, so the blocks of edges run on the pool.
    auto Qualifies = [&](const TQORPolygonEdge& edge, int p1, int p2) {
        const int va = edge.V1, vb = edge.V2;
        if (p1 < 0 || p2 < 0 || p1 >= mesh->polygonCount || p2 >= mesh->polygonCount) return false;
        if (mesh->GetCustomPFlag(p1) || mesh->GetCustomPFlag(p2)) return false;
        const TQORPolygon& A = mesh->Polygons[p1];
        const TQORPolygon& B = mesh->Polygons[p2];
        if (ByLayers && A.LayerFlags != B.LayerFlags) return false;
        if (ByGroups && A.Group != B.Group) return false;
        if (ByMaterials && A.Material != B.Material) return false;
        if (ByUVSeams && (TextureVertexAt(mesh, p1, va) != TextureVertexAt(mesh, p2, va) ||
                          TextureVertexAt(mesh, p1, vb) != TextureVertexAt(mesh, p2, vb)))
            return false;
        if (!spanBounded) {
            TBox span;
            if (A.Count > 0) {
                AddCorners(span, mesh, A);
                AddCorners(span, mesh, B);
            }
            if (span.Diagonal() > MaxSpan) return false;
        }
        if (PreserveOpenEdges && ((mesh->VertexInfo[sides.VertexMaster(va)].Flags & QORVertex_OpenEdge) ||
                                  (mesh->VertexInfo[sides.VertexMaster(vb)].Flags & QORVertex_OpenEdge)))
            return false;
        if (mesh->IsPolyLockedOrHidden(p1) || mesh->IsPolyLockedOrHidden(p2)) return false;
        if (mesh->GetResolvedPSelect(sides.PolygonMaster(p1)) <= kJoined ||
            mesh->GetResolvedPSelect(sides.PolygonMaster(p2)) <= kJoined)
            return false;
        // Without an active vertex map every vertex is on the master side.
        if (mesh->activeVertexPartnerA)
            for (const TQORPolygon* q : {&A, &B})
                for (int c = 0; c < q->Count; ++c)
                    if (!sides.OnMasterSide(Corner(mesh, *q, c))) return false;
        return !(IsSymmetric && sides.OnCentreLine(va) && sides.OnCentreLine(vb));
    };

    const bool openEdgesRead = PreserveOpenEdges || IsSymmetric || KSN_ModelSymmetrySwitch();
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        double steps[kPassStepCount] = {};
        auto stepStart = start;
        auto lap = [&steps, &stepStart](EPassStep step) {
            const auto now = std::chrono::steady_clock::now();
            steps[step] += std::chrono::duration<double, std::milli>(now - std::exchange(stepStart, now)).count();
        };
        OS.DoProgress();
        if (pass > 0) {
            if (JoinsDone > JoinsAllowed) break;
            // Every visible polygon's, not only the last pass's joined ones:
            // a join also marks the polygons around its edge. Each block
            // clears its own polygons' marks.
            auto clearMarks = [mesh](size_t first, size_t end) {
                for (size_t p = first; p < end; ++p)
                    if (!mesh->IsPolyHidden(int(p))) mesh->SetCustomPFlagToFalse(int(p));
            };
            KSN_RunInBlocks(size_t(mesh->polygonCount), 65536, clearMarks, true);
        } else {
            // The tables the joins mark through must describe this mesh.
            mesh->BuildVertexPolygons();
        }
        lap(StepMarks);
        // Built in every pass, the first included: an edge list left by an
        // earlier edit (or restored by undo without its edges) may name
        // polygons that no longer meet, and the run would depend on history.
        // The passes read only each edge's first two polygons, so the
        // edge-polygon table is left out (the bracket's end builds it). The
        // open-edge bits are read only when open edges are preserved, or by a
        // symmetry pairing that a pass may start; else they wait for the
        // bracket's end too, which sets them for every vertex.
        mesh->BuildPolygonEdges(openEdgesRead, false);
        lap(StepEdges);

        // Normals of the polygons as the pass finds them.
        // And which of them the scoring may join by GetSimpleJoinedSpan.
        normals.resize(3 * size_t(mesh->polygonCount));
        simplePolygons.resize(size_t(mesh->polygonCount));
        polygonBoxes.resize(6 * size_t(mesh->polygonCount));
        auto normalBlock = [mesh, &normals, &simplePolygons, &polygonBoxes](size_t first, size_t end) {
            for (size_t p = first; p < end; ++p) {
                Normal(mesh, mesh->Polygons[p], &normals[3 * p]);
                simplePolygons[p] = IsSimpleJoinPolygon(mesh, mesh->Polygons[p], &polygonBoxes[6 * p]);
            }
        };
        KSN_RunInBlocks(size_t(mesh->polygonCount), kPolygonBlock, normalBlock, true);
        lap(StepNormals);

        // 3. Collect, block by block on the pool, each block's candidates
        // written from the start of its own stretch of the list (a block has
        // no more candidates than edges); closing the gaps in block order
        // gives the list of one walk over the edges, in memory the list
        // keeps from pass to pass.
        const size_t edgeCount = size_t(mesh->EdgeCount);
        const size_t edgeBlocks = (edgeCount + kEdgeBlock - 1) / kEdgeBlock;
        blockCounted.assign(edgeBlocks, 0);
        blockFound.assign(edgeBlocks, 0);
        if (candidates.size() < edgeCount) candidates.resize(edgeCount);
        auto collectBlock = [&](size_t firstBlock, size_t endBlock) {
            for (size_t b = firstBlock; b < endBlock; ++b) {
                TKSN_PolyReduceEdge* list = candidates.data() + b * kEdgeBlock;
                size_t found = 0;
                int qualified = 0;   // stored once, as the blocks' counts share cache lines
                const size_t end = std::min(edgeCount, (b + 1) * kEdgeBlock);
                for (size_t e = b * kEdgeBlock; e < end; ++e) {
                    TQORPolygonEdge& edge = mesh->Edges[e];
                    const int p1 = edge.PolygonSlots[0], p2 = edge.PolygonSlots[1];
                    if (!Qualifies(edge, p1, p2)) continue;
                    ++qualified;
                    const float* n1 = &normals[3 * size_t(p1)];
                    const float* n2 = &normals[3 * size_t(p2)];
                    const float term = (1.0f - (n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2])) / 2.0f;
                    if (term < AngleThreshold) list[found++] = {&edge, p1, p2, 0.0f, term, false};
                }
                blockFound[b] = found;
                blockCounted[b] = qualified;
            }
        };
        KSN_RunInBlocks(edgeBlocks, 1, collectBlock, true);
        int counted = 0;
        size_t listed = 0;
        for (size_t b = 0; b < edgeBlocks; ++b) {
            counted += blockCounted[b];
            const auto from = candidates.begin() + ptrdiff_t(b * kEdgeBlock);
            if (listed != b * kEdgeBlock)
                std::copy(from, from + ptrdiff_t(blockFound[b]), candidates.begin() + ptrdiff_t(listed));
            listed += blockFound[b];
        }
        candidates.resize(listed);
        lap(StepCollect);

        // 4.
        if (counted == 0) break;
        if (pass == 0) {
            int selected = 0;
            for (int p = 0; p < mesh->polygonCount; ++p)
                selected += mesh->GetResolvedPSelect(p) > kJoined && sides.PolygonMaster(p) == p;
            JoinsAllowed = std::max(1, int(ReductionAmount * float(selected)));
        }
        lap(StepCollect);

        // 5. Score. The joined polygons, their spans and the scores before
        // the jitter are made on the pool, block by block of candidates,
        // each block counting its joinable ones; the jitter is one number
        // per joinable candidate in collection order, handed out by the
        // blocks' running counts, so the scores never depend on how the
        // blocks were shared out. The numbers are one stream over the run:
        // the pool's first job draws as many as there are candidates while
        // the others score (the generator is serial, and the count of
        // joinable ones is known only afterwards), and those left over are
        // the next pass's first.
        const size_t candidateBlocks = (candidates.size() + kCandidateBlock - 1) / kCandidateBlock;
        auto drawAhead = [&] {
            const size_t left = jitters.size() - jitterNext;
            if (left > 0) std::memmove(jitters.data(), jitters.data() + jitterNext, left);
            jitterNext = 0;
            jitters.resize(std::max(left, candidates.size()));
            for (size_t k = left; k < jitters.size(); ++k) jitters[k] = uint8_t(jitter.Draw(200));
        };
        blockJoinable.assign(candidateBlocks, 0);
        bases.resize(candidates.size());
        plans.resize(candidates.size());
        const float weights = AngleWeight + SizeWeight;
        auto spanBlock = [&](size_t firstJob, size_t endJob) {
            std::vector<TQORPolygonPoint> joined;
            for (size_t job = firstJob; job < endJob; ++job) {
                if (job == 0) {
                    drawAhead();
                    continue;
                }
                const size_t b = job - 1;
                const size_t end = std::min(candidates.size(), (b + 1) * kCandidateBlock);
                // Counted here and stored once: neighbouring blocks' counts
                // share cache lines and run on other threads.
                size_t joinable = 0;
                for (size_t i = b * kCandidateBlock; i < end; ++i) {
                    // The candidates' polygons lie all over memory: fetch a
                    // later one's records and boxes, and nearer its corners,
                    // while this one is scored.
                    constexpr size_t kAhead = 16;
                    if (i + kAhead < end) {
                        const TKSN_PolyReduceEdge& later = candidates[i + kAhead];
                        __builtin_prefetch(&mesh->Polygons[later.P1]);
                        __builtin_prefetch(&mesh->Polygons[later.P2]);
                        __builtin_prefetch(&polygonBoxes[6 * size_t(later.P1)]);
                        __builtin_prefetch(&polygonBoxes[6 * size_t(later.P2)]);
                    }
                    if (i + kAhead / 2 < end) {
                        const TKSN_PolyReduceEdge& later = candidates[i + kAhead / 2];
                        __builtin_prefetch(mesh->Polygons[later.P1].Points);
                        __builtin_prefetch(mesh->Polygons[later.P2].Points);
                    }
                    TKSN_PolyReduceEdge& candidate = candidates[i];
                    float span = 0.0f;
                    const int simple =
                        GetSimpleJoinedSpan(mesh, simplePolygons.data(), polygonBoxes.data(), candidate.P1,
                                            candidate.P2, candidate.Edge->V1, candidate.Edge->V2, plans[i], span);
                    if (simple >= 0) {
                        candidate.Joinable = simple == 1;
                    } else {
                        int from = 0;
                        candidate.Joinable = GetJoinedCorners(mesh, candidate.P1, candidate.P2, candidate.Edge->V1,
                                                              candidate.Edge->V2, joined, from, &plans[i]);
                        if (candidate.Joinable) {
                            TBox box;
                            for (const TQORPolygonPoint& point : joined) {
                                const int v = point.V >= 0 && point.V < mesh->vertexCount
                                                  ? mesh->GetEffectiveVertex(point.V)
                                                  : point.V;
                                if (v >= 0 && v < mesh->vertexCount) box.Add(mesh->resolvedVertices + 3 * size_t(v));
                            }
                            span = box.Diagonal();
                        }
                    }
                    if (!candidate.Joinable) continue;
                    ++joinable;
                    const float size =
                        SelectionDiagonal > 1e-30f ? std::clamp(span / SelectionDiagonal, 0.0f, 1.0f) : 0.0f;
                    float base = AngleWeight * candidate.AngleTerm + SizeWeight * size;
                    if (weights > 1e-30f) base /= weights;
                    bases[i] = base;
                    // The weight of the pair, kept in the score until the jitter is drawn.
                    candidate.Score =
                        std::min(mesh->GetResolvedPSelect(candidate.P1), mesh->GetResolvedPSelect(candidate.P2));
                }
                blockJoinable[b] = joinable;
            }
        };
        KSN_RunInBlocks(candidateBlocks + 1, 1, spanBlock, true);
        size_t draws = 0;
        for (size_t& count : blockJoinable) draws += std::exchange(count, draws);
        auto scoreBlock = [&](size_t firstBlock, size_t endBlock) {
            for (size_t b = firstBlock; b < endBlock; ++b) {
                size_t k = blockJoinable[b];
                const size_t end = std::min(candidates.size(), (b + 1) * kCandidateBlock);
                for (size_t i = b * kCandidateBlock; i < end; ++i) {
                    TKSN_PolyReduceEdge& candidate = candidates[i];
                    if (!candidate.Joinable) continue;
                    const float base = bases[i] + float(int(jitters[jitterNext + k++]) - 100) * 0.0001f;
                    const float w = candidate.Score;
                    candidate.Score = std::clamp(1.0f - (1.0f - base) * w, 0.0f, 1.0f);
                }
            }
        };
        KSN_RunInBlocks(candidateBlocks, 1, scoreBlock, true);
        jitterNext += draws;
        lap(StepScore);

        // 6. Ascending score, equal scores in collection order, so every run
        // and every thread count sorts alike.
        SortByScore(candidates, order, orderSwap);
        lap(StepSort);

        // The sorted list gathered on the pool into what the joins read, in
        // join order: the serial walk below then reads it in sequence rather
        // than the candidates and their edges all over memory.
        joinList.resize(candidates.size());
        auto gather = [&](size_t first, size_t end) {
            // The keys name the candidates in no memory order: fetch a later
            // one and its plan, and half as far ahead, where the candidate
            // has arrived, its edge.
            constexpr size_t kAhead = 16;
            for (size_t i = first; i < end; ++i) {
                if (i + kAhead < end) {
                    const uint32_t later = uint32_t(order[i + kAhead]);
                    __builtin_prefetch(&candidates[later]);
                    __builtin_prefetch(&plans[later]);
                }
                if (i + kAhead / 2 < end) __builtin_prefetch(candidates[uint32_t(order[i + kAhead / 2])].Edge);
                const TKSN_PolyReduceEdge& candidate = candidates[uint32_t(order[i])];
                joinList[i] = candidate.Joinable
                                  ? TJoinEntry{candidate.P1, candidate.P2, candidate.Edge->V1, candidate.Edge->V2,
                                               plans[uint32_t(order[i])]}
                                  : TJoinEntry{};
            }
        };
        KSN_RunInBlocks(joinList.size(), 16384, gather, true);
        lap(StepSort);

        // 7. Join. Without symmetry a join changes only its own polygons,
        // so the joins are chosen from the marks first and made afterwards;
        // a mirrored join may meet polygons that earlier joins changed, so
        // with symmetry each waits for the ones before it.
        int joins = 0;
        joined.clear();
        const int entries = int(joinList.size());
        constexpr int kAhead = 16;
        if (!IsSymmetric) {
            joins = DoPassJoins(mesh, joinList.data(), entries, int64_t(JoinsAllowed) - JoinsDone + 1, passJoins,
                                joined);
            JoinsDone += joins;
        }
        for (int k = 1; IsSymmetric && k <= entries; ++k) {
            // The sorted list visits the polygons in no memory order: fetch
            // the marks and corner counts of a later entry while this one runs.
            if (k + kAhead <= entries && mesh->PolygonFlags) {
                const TJoinEntry& later = joinList[size_t(k - 1 + kAhead)];
                if (later.P1 >= 0) {
                    __builtin_prefetch(&mesh->PolygonFlags[later.P1]);
                    __builtin_prefetch(&mesh->PolygonFlags[later.P2]);
                    __builtin_prefetch(&mesh->Polygons[later.P1]);
                    __builtin_prefetch(&mesh->Polygons[later.P2]);
                }
            }
            // Half as far ahead the records have arrived: fetch the corners
            // (a planned join copies them at once) and the rows the join marks through.
            if (k + kAhead / 2 <= entries) {
                const TJoinEntry& later = joinList[size_t(k - 1 + kAhead / 2)];
                if (later.P1 >= 0 && !mesh->GetCustomPFlag(later.P1) && !mesh->GetCustomPFlag(later.P2)) {
                    __builtin_prefetch(mesh->Polygons[later.P1].Points);
                    __builtin_prefetch(mesh->Polygons[later.P2].Points);
                    __builtin_prefetch(mesh->vertexPolygons[later.Va]);
                    __builtin_prefetch(mesh->vertexPolygons[later.Vb]);
                }
            }
            const TJoinEntry& entry = joinList[size_t(k - 1)];
            if (JoinsDone > JoinsAllowed) break;
            if (entry.P1 < 0) continue;   // not joinable
            if (joins > 0 && k == entries) break;
            const int p1 = entry.P1, p2 = entry.P2;
            if (mesh->GetCustomPFlag(p1) || mesh->GetCustomPFlag(p2)) continue;
            if (mesh->Polygons[p1].Count <= 2 || mesh->Polygons[p2].Count <= 2) continue;
            const int va = entry.Va, vb = entry.Vb;
            // Neither polygon carries the mark, so neither has changed since
            // it was scored (a join marks both of its polygons): the scoring's
            // plan holds.
            const bool done = entry.Plan.StartA >= 0 ? DoPlannedJoin(mesh, p1, p2, va, vb, entry.Plan)
                                                     : DoJoinPolygonsIfPossible(mesh, p1, p2, va, vb);
            if (!done) continue;
            ++joins;
            ++JoinsDone;
            joined.insert(joined.end(), {p1, p2});
            if (IsSymmetric) {
                const int q1 = sides.PolygonPartner(p1), q2 = sides.PolygonPartner(p2);
                if (q1 != p1 && q2 != p2 &&
                    DoJoinPolygonsIfPossible(mesh, q1, q2, sides.VertexPartner(va), sides.VertexPartner(vb)))
                    joined.insert(joined.end(), {q1, q2});
            }
        }
        lap(StepJoin);
        auto record = [&] {
            TPassRecord done{joins, std::chrono::duration<double, std::milli>(stepStart - start).count()};
            std::copy(std::begin(steps), std::end(steps), done.StepMilliseconds);
            PassRecords.push_back(done);
        };
        if (joins == 0) {
            record();
            break;
        }

        // 8. Tidy. Only the joined polygons' vertices have new rows.
        UpdateVertexPolygonsAfterJoins(mesh, joined, tableUpdate);
        lap(StepTable);
        KSN_ModelActivateSymmetry(mesh);
        // Between two of these only corners change: this pass's joins and the
        // last pass's removals and clean-up, which only shorten polygons.
        if (pass == 0)
            selection.Rebuild(*mesh);
        else
            selection.Refresh(*mesh, joined);
        lap(StepSymmetry);
        // The joins were mirrored; so must be what they leave redundant.
        if (IsSymmetric)
            RemoveRedundantVerticesFromCustomFlaggedPolygonsMirrored(mesh, PreserveOpenEdges);
        else
            RemoveRedundantVerticesFromCustomFlaggedPolygons(mesh, PreserveOpenEdges);
        lap(StepRedundant);
        // The table was built after the joins, and each vertex removal since
        // emptied only the removed vertex's row, which is exact when no
        // polygon of 1 or 2 corners kept it (such polygons are skipped by
        // the removal). The clean-up then only drops repeated corners (it
        // moves no polygon here), so the table needs a rebuild only if some
        // polygon lost corners to it; a lost corner lowers the corner total.
        const TCornerTally clean = CleanMarkedPolygons(mesh);
        if (clean.Short || clean.After != clean.Before) mesh->BuildVertexPolygons();
        // A joined polygon that is the only one at some corner lies on the
        // border of an open surface (every such corner has two open edges);
        // emptying it would cut the surface away, so it stays.
        lap(StepClean);
        record();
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
