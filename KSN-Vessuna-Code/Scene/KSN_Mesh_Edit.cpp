// TKSN_Mesh: the edit-geometry bracket and the topology clean-up around it.
//
// Every operation that changes the topology runs between BeginEditGeometry
// and EndEditGeometry. Begin cancels the background work that reads the mesh
// (the vertex culling, the touch-up render), brings every morph and selection
// up to date, copies the user's working selection into an edit-time selection
// and snapshots the mesh for undo. Inside, morphs and selections keep their
// pre-edit numbering; each renumbering is recorded as an adjustment script
// (opcode 1 entries: 1, 2, new index, old index) that they replay lazily on
// their next use. End drops degenerate polygons and unused texture vertices,
// rebuilds the derived tables, restarts the symmetry pairing, carries the
// user's selection into the new numbering through the edit-time selection and
// resolves the vertices again.
//
// Clean-up moves whole items: a vertex keeps its record (weight, flags) and
// its positions together, a polygon its record and its flag word, so a hidden
// or locked item stays hidden or locked whatever is removed before it.
//
// Brackets do not nest: a second Begin inside one would flush scripts that the
// running edit still needs. Main thread only.
//
// [SECTION] Hooks
// [SECTION] Edit bracket
// [SECTION] Polygons
// [SECTION] Vertices
// [SECTION] Texture vertices
// [SECTION] Set-up after a raw build

#include "KSN_Mesh.h"

#include "KSN_Object.h"
#include "KSN_ParallelBlocks.h"
#include "OS.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORMemory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kDefaultNameText = 1122;   // "default"

TKSN_MeshEditHooks EditHooks;

float Clamp01(float w) { return std::clamp(w, 0.0f, 1.0f); }

void CancelProjectVertexCulling()
{
    if (EditHooks.CancelVertexCulling) EditHooks.CancelVertexCulling();
}

bool RemoveUnusedTVertices(TKSN_Mesh& mesh, bool tableCurrent);   // Texture vertices, below

void AppendCopy(TKSN_VertexAdjustmentScript* script, int destination, int source)
{
    script->AddOpCode(1, 2);
    script->Stream.push_back(destination);
    script->Stream.push_back(source);
}

// The corner arrays of the polygons not kept, back to their pools. Each
// corner count has a pool of its own, which nothing else touches meanwhile:
// the pools take their arrays on the pool's threads, each in polygon order,
// so every pool ends as the one walk in polygon order leaves it (arrays that
// are too large for a pool are freed here, in that walk).
void ReturnDroppedCorners(TQORPolygon* polygons, const std::vector<uint8_t>& keep)
{
    std::vector<std::vector<int32_t>> byPool(QOR_POLYPOINT_POOLS);
    for (size_t i = 0; i < keep.size(); ++i) {
        TQORPolygon& polygon = polygons[i];
        if (keep[i] || !polygon.Points) continue;
        const int from = polygon.PointsCapacity > 0 ? polygon.PointsCapacity : polygon.Count;
        if (from > 0 && from < QOR_POLYPOINT_POOLS)
            byPool[size_t(from)].push_back(int32_t(i));
        else
            polygon.DestroyPoints();
    }
    std::vector<int> used;
    for (int n = 0; n < QOR_POLYPOINT_POOLS; ++n)
        if (!byPool[size_t(n)].empty()) used.push_back(n);
    auto give = [&](size_t first, size_t end) {
        for (size_t u = first; u < end; ++u)
            for (const int32_t i : byPool[size_t(used[u])]) polygons[i].DestroyPoints();
    };
    KSN_RunInBlocks(used.size(), 1, give, true);
}

}  // namespace

// ============================================================================
// [SECTION] Hooks
// ============================================================================

void KSN_SetMeshEditHooks(const TKSN_MeshEditHooks& hooks) { EditHooks = hooks; }
const TKSN_MeshEditHooks& KSN_GetMeshEditHooks() { return EditHooks; }

// ============================================================================
// [SECTION] Edit bracket
// ============================================================================

void TKSN_Mesh::BeginEditGeometry(TKSN_Undo_Node_Model* undo)
{
    // The culler's worker and the touch-up renderer read the positions,
    // normals and polygons without a lock; they have to be stopped before the
    // edit touches any of them, not only when the edit ends.
    CancelProjectVertexCulling();
    KSN_CancelViewportDependentWork();
    FinishAllScriptedAdjustments();
    EditingGeometry = true;
    TQORPolyMesh::BeginEditGeometry();

    auto makeEditSelection = [this](int count, eSelectionType type) {
        auto* selection = new TKSN_Selection(count, GetID());
        selection->SetSelectionType(type);
        selection->SetKeepInMemory(true);
        selection->SetEditTimeSelection(true);
        return selection;
    };
    if (!EditVertexSelection) EditVertexSelection = makeEditSelection(vertexCount, eSelectionType_Vertex);
    if (!EditPolygonSelection) EditPolygonSelection = makeEditSelection(polygonCount, eSelectionType_Polygon);

    // The copy is in today's numbering, so it has replayed every script so
    // far: only the scripts of this edit are replayed on it at the end.
    const int type = KSN_MeshApp_GetSelectionType();
    if (type == eSelectionType_Vertex) {
        EditVertexSelection->SetSize(vertexCount);
        BeginUsingSelection(EditVertexSelection);
        EditVertexSelection->Expand();
        for (int v = 0; v < vertexCount; ++v) EditVertexSelection->SetVSelect(v, GetResolvedVSelect(v));
        EditVertexSelection->SetScriptStamp(VertexScriptCount);
    } else if (type == eSelectionType_Polygon) {
        EditPolygonSelection->SetSize(polygonCount);
        BeginUsingSelection(EditPolygonSelection);
        EditPolygonSelection->Expand();
        for (int p = 0; p < polygonCount; ++p) EditPolygonSelection->SetVSelect(p, GetResolvedPSelect(p));
        EditPolygonSelection->SetScriptStamp(PolygonScriptCount);
    }

    if (!SelectedListsValid) BuildSelectedVerticesAndPolygons2(true, false);

    if (undo && EditHooks.SnapshotForUndo)
        EditHooks.SnapshotForUndo(undo, this, vertexCount, tVertexCount, polygonCount, symmetryOffset);
}

void TKSN_Mesh::EndEditGeometry(bool restoreSelection, bool cleanUp)
{
    if (cleanUp) CleanPolygonsAfterEdit(false, true, true);
    TQORPolyMesh::EndEditGeometry();
    // That built the texture-vertex table, which changes only when unused
    // texture vertices go.
    if (cleanUp && RemoveUnusedTVertices(*this, true)) BuildTVertexPolygons();
    OnMapTopologyChanged();
    RestartSymmetryCalculations(symmetryAxis);
    CancelProjectVertexCulling();
    EditingGeometry = false;

    const int type = KSN_MeshApp_GetSelectionType();
    TKSN_Selection* selection = type == eSelectionType_Vertex    ? EditVertexSelection
                                : type == eSelectionType_Polygon ? EditPolygonSelection
                                                                 : nullptr;
    if (restoreSelection && selection) {
        // Releasing and taking it again replays this edit's scripts on it,
        // carrying the user's weights into the new numbering.
        selection->NotInUse("EndUsingSelection");
        BeginUsingSelection(selection);
        const int count = type == eSelectionType_Vertex ? vertexCount : polygonCount;
        if (selection->GetSelectionType() != type) {
            OS.WarningMessage("Selection type is out of sync in EndEditGeometry");
        } else if (selection->GetVCount() != count) {
            // The edit changed the count without recording how: the old
            // weights cannot be placed, so the mesh keeps what it has.
            OS.WarningMessage("Selection size is out of sync in EndEditGeometry (%d of %d)", selection->GetVCount(),
                              count);
        } else if (type == eSelectionType_Vertex) {
            for (int v = 0; v < vertexCount; ++v) VertexInfo[v].Select = Clamp01(selection->GetVSelect(v));
        } else {
            for (int p = 0; p < polygonCount; ++p) Polygons[p].Select = Clamp01(selection->GetVSelect(p));
        }
        selection->NotInUse("EndUsingSelection");
    }

    // A mismatch above still ends the edit properly: the edit-time copies
    // are of no use to the next edit, which takes a fresh one, and the
    // resolved vertices must follow the new topology in any case.
    delete EditVertexSelection;
    delete EditPolygonSelection;
    EditVertexSelection = nullptr;
    EditPolygonSelection = nullptr;

    // A mesh without an object (being built) resolves its own morphs.
    if (OwnerObject)
        OwnerObject->ResolveVertices(true);
    else
        ResolveMorphs(true);
    // The normal arrays were renumbered with the polygons: the later
    // visible-only passes would leave hidden polygons with another polygon's
    // normal, and the visible vertices around them would average it in
    // (and an OBJ export would write it).
    RecalculateNormals(false);
}

// ============================================================================
// [SECTION] Polygons
// ============================================================================

void DeleteDuplicatePointsInPolygon(TQORPolygon* polygon)
{
    if (!polygon || !polygon->Points || polygon->Count <= 2) return;
    const int count = polygon->Count;
    // Nearly every polygon repeats nothing: find that out without the list.
    bool any = false;
    for (int j = 1; j < count && !any; ++j)
        for (int n = 0; n < j; ++n)
            if (polygon->Points[n].V == polygon->Points[j].V) {
                any = true;
                break;
            }
    if (!any) return;
    // A polygon holds at most 32767 corners; a local list keeps this safe for
    // any of them and for more than one caller at a time.
    std::vector<TQORPolygonPoint> unique;
    unique.reserve(size_t(count));
    bool repeats = false;
    bool folded = false;
    for (int j = 0; j < count; ++j) {
        const TQORPolygonPoint point = polygon->Points[j];
        int seen = -1;
        for (int n = 0; n < int(unique.size()); ++n)
            if (unique[n].V == point.V) {
                seen = n;
                break;
            }
        if (seen < 0) {
            unique.push_back(point);
            continue;
        }
        repeats = true;
        // A quad whose repeat is not a neighbour (nor the last corner closing
        // on the first) is folded onto itself: a, b, a, c or a, b, c, b.
        if (count == 4 && j - seen != 1 && !(j == count - 1 && seen == 0)) folded = true;
    }
    if (!repeats) return;
    if (folded || unique.size() <= 2) {
        polygon->Count = 0;
        return;
    }
    // Fewer corners than before: the array keeps its place (PointsCapacity).
    polygon->Count = int16_t(unique.size());
    std::copy(unique.begin(), unique.end(), polygon->Points);
}

void TKSN_Mesh::CleanPolygonsAfterEdit(bool onlySelected, bool recordScript, bool apply)
{
    std::unique_ptr<TKSN_VertexAdjustmentScript> script;
    if (recordScript && apply) script.reset(CreatePolygonScript("CleanPolygonsAfterEdit"));

    // First decide, then move: repeated corners go in place in any case.
    // Deciding reads and writes each polygon alone, so it runs on the pool;
    // the script's copies follow in polygon order.
    std::vector<uint8_t> keep(size_t(std::max(polygonCount, 0)), 1);
    auto decide = [this, onlySelected, &keep](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) {
            TQORPolygon& polygon = Polygons[i];
            const bool cleaned = !onlySelected || (PolygonFlags[i] & QORPoly_Custom) != 0;
            if (!cleaned) continue;
            if (polygon.Count < 3 || !polygon.Points) {
                keep[i] = 0;
            } else {
                DeleteDuplicatePointsInPolygon(&polygon);
                if (polygon.Count < 3) keep[i] = 0;
            }
        }
    };
    KSN_RunInBlocks(keep.size(), 8192, decide, true);
    int kept = 0;
    for (int i = 0; i < polygonCount; ++i) {
        if (!keep[i]) continue;
        if (script && kept != i) AppendCopy(script.get(), kept, i);
        ++kept;
    }

    if (kept == polygonCount || !apply) return;   // the script, if any, goes with its holder

    // Compact: records (with their corner arrays), flag words and normals
    // move together, so hidden and locked polygons stay what they were.
    const int oldCount = polygonCount;
    ReturnDroppedCorners(Polygons, keep);
    int k = 0;
    for (int i = 0; i < oldCount; ++i) {
        if (!keep[i]) continue;
        if (k != i) {
            Polygons[k] = Polygons[i];
            PolygonFlags[k] = PolygonFlags[i];
            if (polygonNormals) std::memcpy(polygonNormals + 3 * size_t(k), polygonNormals + 3 * size_t(i), 12);
        }
        ++k;
    }
    // The slots past the kept ones gave their corner arrays away (or freed
    // them): nothing is left for the resize to return.
    for (int i = k; i < oldCount; ++i) {
        Polygons[i].Points = nullptr;
        Polygons[i].PointsCapacity = 0;
        Polygons[i].Count = 0;
    }
    SetPolygonCount(k);

    if (script) {
        script->ReadPosition = 0;
        script->ArgumentsRead = 0;
        script->ParamCount = 0;
        // Also without a copy (every polygon went): the count changed, and
        // the stored polygon selections must shrink with it.
        AddPolygonAdjustmentScript(script.release());
    }
}

// ============================================================================
// [SECTION] Vertices
// ============================================================================

void TKSN_Mesh::DeleteUnusedVertices(bool recordScript, bool onlySelected, bool keepTable)
{
    std::unique_ptr<TKSN_VertexAdjustmentScript> script;
    if (recordScript) script.reset(CreateVertexScript("DeleteUnusedVertices"));

    // A vertex is used when some corner names it as the table lists them
    // (through the weld map); marking them needs no table, and every block
    // of polygons only sets marks, so the order of the blocks does not show.
    const int oldCount = vertexCount;
    std::vector<uint8_t> used(size_t(std::max(oldCount, 0)), 0);
    auto mark = [this, oldCount, &used](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) {
            const int n = vGetPolyN(int(i));
            for (int c = 0; c < n; ++c) {
                const int v = vGetPolyV(int(i), c);
                if (v >= 0 && v < oldCount)
                    std::atomic_ref<uint8_t>(used[size_t(v)]).store(1, std::memory_order_relaxed);
            }
        }
    };
    KSN_RunInBlocks(size_t(std::max(polygonCount, 0)), 8192, mark, true);
    std::vector<int32_t> remap(size_t(std::max(oldCount, 0)), -1);
    int k = 0;
    for (int v = 0; v < oldCount; ++v) {
        if (!used[size_t(v)] && !(onlySelected && (VertexInfo[v].Flags & 0x2) == 0)) continue;
        remap[v] = k;
        if (script && k != v) AppendCopy(script.get(), k, v);
        ++k;
    }

    if (k != oldCount) {
        // Corners follow the old weld map, read before the records move;
        // each polygon's corners are its own, so the blocks run on the pool.
        const bool weldInForce = Welded && !IgnoreWelding;
        auto renumber = [this, oldCount, weldInForce, &remap](size_t first, size_t end) {
            for (size_t p = first; p < end; ++p) {
                TQORPolygon& polygon = Polygons[p];
                if (!polygon.Points) continue;
                bool lost = false;
                for (int c = 0; c < polygon.Count; ++c) {
                    int v = polygon.Points[c].V;
                    if (v >= 0 && v < oldCount && weldInForce) v = VertexInfo[v].WeldMaster;
                    const int mapped = (v >= 0 && v < oldCount) ? remap[v] : -1;
                    polygon.Points[c].V = mapped;
                    lost = lost || mapped < 0;
                }
                if (lost) polygon.Count = 0;
            }
        };
        KSN_RunInBlocks(size_t(std::max(polygonCount, 0)), 8192, renumber, true);

        // Each kept vertex moves whole: its positions and its record (weight,
        // hidden and locked flags) stay together.
        for (int v = 0; v < oldCount; ++v) {
            const int to = remap[v];
            if (to < 0 || to == v) continue;
            for (float* array : {baseVertices, resolvedVertices, vertexNormals})
                if (array) std::memcpy(array + 3 * size_t(to), array + 3 * size_t(v), 12);
            VertexInfo[to] = VertexInfo[v];
        }
        SetVertexCount(k);

        // Attached once the mesh has its new count, which every replay ends at.
        // Also without a copy (every vertex went): morphs and stored
        // selections must shrink to the new count all the same.
        if (script) AddVertexAdjustmentScript(script.release());

        for (int v = 0; v < vertexCount; ++v) VertexInfo[v].WeldMaster = v;
    }
    if (keepTable)
        BuildVertexPolygons();
    else
        vertexPolygons.Clean();
}

// ============================================================================
// [SECTION] Texture vertices
// ============================================================================

namespace {

// Which texture vertices some corner uses, read from the texture-vertex
// table (built first unless the caller has just built it) or, when the table
// does not describe the current texture vertices, from the corners.
std::vector<uint8_t> UsedTextureVertices(TKSN_Mesh& mesh, bool tableCurrent)
{
    if (!tableCurrent) mesh.BuildTVertexPolygons();
    std::vector<uint8_t> used(size_t(std::max(mesh.tVertexCount, 0)), 0);
    if (mesh.TVertexPolygons.GetRowCount() == mesh.tVertexCount) {
        for (int t = 0; t < mesh.tVertexCount; ++t) {
            const int* row = mesh.TVertexPolygons.GetRow(t);
            used[t] = row && row[0] > 0;
        }
    } else {
        for (int p = 0; p < mesh.polygonCount; ++p) {
            const TQORPolygon& polygon = mesh.Polygons[p];
            for (int c = 0; polygon.Points && c < polygon.Count; ++c) {
                const int t = polygon.Points[c].VT;
                if (t >= 0 && t < mesh.tVertexCount) used[t] = 1;
            }
        }
    }
    return used;
}

// New index per old texture vertex, −1 for removed ones; the kept count in kept.
std::vector<int32_t> TextureVertexRemap(const std::vector<uint8_t>& used, int& kept)
{
    std::vector<int32_t> remap(used.size(), -1);
    kept = 0;
    for (size_t t = 0; t < used.size(); ++t)
        if (used[t]) remap[t] = kept++;
    return remap;
}

// DeleteUnusedTVertices, reading the texture-vertex table as it stands when
// tableCurrent (the caller has just built it); true when texture vertices
// went, which leaves the table to be built again.
bool RemoveUnusedTVertices(TKSN_Mesh& mesh, bool tableCurrent)
{
    const std::vector<uint8_t> used = UsedTextureVertices(mesh, tableCurrent);
    int kept = 0;
    const std::vector<int32_t> remap = TextureVertexRemap(used, kept);
    const int tVertexCount = mesh.tVertexCount;
    if (kept == tVertexCount) return false;

    for (int t = 0; t < tVertexCount; ++t) {
        const int to = remap[t];
        if (to >= 0 && to != t) {
            mesh.tVertices[2 * size_t(to)] = mesh.tVertices[2 * size_t(t)];
            mesh.tVertices[2 * size_t(to) + 1] = mesh.tVertices[2 * size_t(t) + 1];
        }
    }
    for (int p = 0; p < mesh.polygonCount; ++p) {
        TQORPolygon& polygon = mesh.Polygons[p];
        if (!polygon.Points) continue;
        bool lost = false;
        for (int c = 0; c < polygon.Count; ++c) {
            const int t = polygon.Points[c].VT;
            if (t == -1) continue;
            const int mapped = (t >= 0 && t < tVertexCount) ? remap[t] : -1;
            polygon.Points[c].VT = mapped;
            lost = lost || mapped < 0;
        }
        if (lost) polygon.Count = 0;
    }
    mesh.SetTVertexCount(kept);
    return true;
}

}  // namespace

void TKSN_Mesh::DeleteUnusedTVertices() { RemoveUnusedTVertices(*this, false); }

void TKSN_Mesh::DeleteUnusedTextureVertices()
{
    if (tVertexCount <= 0) return;
    const std::vector<uint8_t> used = UsedTextureVertices(*this, false);
    int kept = 0;
    const std::vector<int32_t> remap = TextureVertexRemap(used, kept);

    std::vector<float> compacted(2 * size_t(kept));
    for (int t = 0; t < tVertexCount; ++t)
        if (remap[t] >= 0) {
            compacted[2 * size_t(remap[t])] = tVertices[2 * size_t(t)];
            compacted[2 * size_t(remap[t]) + 1] = tVertices[2 * size_t(t) + 1];
        }
    for (int p = 0; p < polygonCount; ++p) {
        TQORPolygon& polygon = Polygons[p];
        for (int c = 0; polygon.Points && c < polygon.Count; ++c) {
            const int t = polygon.Points[c].VT;
            polygon.Points[c].VT = (t >= 0 && t < tVertexCount) ? remap[t] : -1;
        }
    }
    SetTVertexCount(kept);
    if (kept > 0) std::memcpy(tVertices, compacted.data(), compacted.size() * sizeof(float));
}

void TKSN_Mesh::MakeTextureVerticesFree()
{
    int n = 0;
    for (int p = 0; p < polygonCount; ++p)
        if (Polygons[p].Points) n += Polygons[p].Count;

    // Pass 1 only reads the mesh, so a bad index leaves it unchanged.
    std::vector<float> fresh(2 * size_t(n), 0.0f);
    int r = 0;
    for (int p = 0; p < polygonCount; ++p) {
        const TQORPolygon& polygon = Polygons[p];
        for (int c = 0; polygon.Points && c < polygon.Count; ++c, ++r) {
            const int t = polygon.Points[c].VT;
            if (t == -1) continue;
            if (t < 0 || t >= tVertexCount)
                QORThrowException("ivt is out of range in MakeTextureVerticesFree() (%d of %d)", t, tVertexCount);
            if (r < 0 || r >= n) QORThrowException("nivt is out of range in MakeTextureVerticesFree() (%d of %d)", r, n);
            fresh[2 * size_t(r)] = tVertices[2 * size_t(t)];
            fresh[2 * size_t(r) + 1] = tVertices[2 * size_t(t) + 1];
        }
    }
    if (r != n) QORThrowException("nivt is out of sync in MakeTextureVerticesFree() (1)");

    r = 0;
    for (int p = 0; p < polygonCount; ++p) {
        TQORPolygon& polygon = Polygons[p];
        for (int c = 0; polygon.Points && c < polygon.Count; ++c) {
            if (r >= n) QORThrowException("(nivt == nvtcount)");
            polygon.Points[c].VT = r++;
        }
    }
    if (r != n) QORThrowException("nivt is out of sync in MakeTextureVerticesFree() (2)");

    SetTVertexCount(n);
    if (n > 0) std::memcpy(tVertices, fresh.data(), fresh.size() * sizeof(float));
}

// ============================================================================
// [SECTION] Set-up after a raw build
// ============================================================================

void TKSN_Mesh::AfterRawBuild()
{
    for (int i = 0; Materials && i < Materials->GetItemCount(); ++i) {
        TQORMaterial* material = KSN_MaterialFromThingy(Materials->GetItem(i));
        if (!material) break;
        material->ResetCachedPointers();
        material->CacheChannels();
    }

    if (Groups2 && Groups2->GetItemCount() == 0) {
        auto* group = new TQORGroup2();
        group->SetName("%s", Lang.GetText(kDefaultNameText));
        group->Index = 0;
        Groups2->AddItem(group);
        for (int p = 0; p < polygonCount; ++p) Polygons[p].Group = 0;
    }
    if (Materials && Materials->GetItemCount() == 0) {
        auto* material = new TQORMaterial();
        material->SetName("%s", Lang.GetText(kDefaultNameText));
        Materials->AddItem(material);
        for (int p = 0; p < polygonCount; ++p) Polygons[p].Material = 0;
    }

    if (TempMorph) {
        if (TempMorph->GetVCount() != vertexCount) TempMorph->SetVCount(vertexCount);
        TempMorph->Clear();
    }

    TQORPolyMesh::AfterRawBuild();

    QORfree(UVEdges);
    UVEdges = nullptr;
    UVEdgeCount = 0;

    BuildTVertexPolygons();
    OnMapTopologyChanged();
    CancelProjectVertexCulling();
}
