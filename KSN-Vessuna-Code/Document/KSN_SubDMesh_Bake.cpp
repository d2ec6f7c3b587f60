// Building the levels through the project and the displacement and bump bake
// of the top level; see KSN_SubDMesh_Bake.h.
#include "KSN_SubDMesh_Bake.h"

#include "KSN_Application.h"
#include "KSN_GeometryTests.h"
#include "KSN_Layer.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_SculptLayer.h"
#include "KSN_AffectedLists.h"
#include "KSN_Tool.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "QORMemory.h"
#include "QORPhysicalMemory.h"
#include "QORString.h"
#include "QORThingy.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRefreshObjectPanelsCommand = 441;
constexpr uint32_t kPolygonChangedBit = 0x8;   // on the owner mesh's polygon flag word
constexpr eCFlag_Channel kChannel = eCFlag_Channel_General;

void Normalise3(float* v)
{
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 1e-30f)
        for (int i = 0; i < 3; ++i) v[i] /= len;
}

template <class T>
void FreeAndClear(T*& array)
{
    QORfree(array);
    array = nullptr;
}

// A lower level keeps its polygons, texture vertices and parent records; its
// per-vertex data comes from the top level once all levels exist.
void FreePerVertexArrays(TKSN_SubDMesh* level)
{
    if (!level || level->arraysBorrowed) return;
    FreeAndClear(level->baseVertices);
    FreeAndClear(level->resolvedVertices);
    FreeAndClear(level->vertexNormals);
    FreeAndClear(level->originalVertexNormals);
    for (int i = 0; i < 2; ++i) FreeAndClear(level->vertexPartners[i]);
    level->activeVertexPartnerA = level->activeVertexPartnerB = nullptr;
}

void ShareTopLevelArrays(TKSN_SubDMesh* lower, TKSN_SubDMesh* top)
{
    lower->arraysBorrowed = true;
    lower->baseVertices = top->baseVertices;
    lower->resolvedVertices = top->resolvedVertices;
    lower->vertexNormals = top->vertexNormals;
    lower->originalVertexNormals = top->originalVertexNormals;
    lower->InterpolatedBase = top->InterpolatedBase;
    for (int i = 0; i < 2; ++i) lower->vertexPartners[i] = top->vertexPartners[i];
}

float* HookGetCurrentLayerDeltas(TKSN_Mesh* mesh)
{
    if (!mesh || !mesh->LayerDataSet) return nullptr;
    const uint32_t id = mesh->LayerDataSet->GetCurrentLayerDataID();
    if (id == 0) return nullptr;
    auto* map = dynamic_cast<TKSN_VertexMap*>(__GetThingyFromID(id));
    // The tools write 3 floats per vertex of the top level (the lower levels
    // share its vertices); data made for another count, as a damaged file can
    // bring, would be written past its end.
    TKSN_SubDMesh* top = mesh->GetSubD_MaxLevel();
    if (!map || !top || !map->HasData() || map->Count != top->GetVCount() || map->Dim != 3) return nullptr;
    return map->Data;
}

// The pixels of a channel's map, or null.
const unsigned char* ChannelPixels(TQORMaterialChannel* channel, int& width, int& height)
{
    if (!channel || channel->GetMapID() == 0) return nullptr;
    auto* binding = dynamic_cast<TQORMaterialMap*>(__GetThingyFromID(channel->GetMapID()));
    TQORMaterialMapSource* source = binding ? binding->GetMapSource() : nullptr;
    if (!source) return nullptr;
    const unsigned char* pixels = source->GetResolvedPixels();
    width = source->GetWidth();
    height = source->GetHeight();
    return pixels && width > 0 && height > 0 ? pixels : nullptr;
}

} // namespace

void KSN_RegisterSubDHooks()
{
    TKSN_SubDMeshHooks hooks;
    hooks.GetCurrentLayerDeltas = HookGetCurrentLayerDeltas;
    hooks.Bake = BakeCurrentSubDWithBumpAndDisplacementMaps;
    KSN_SetSubDMeshHooks(hooks);
}

// ============================================================================
// [SECTION] Building all levels
// ============================================================================

namespace {

int LevelBuilds = 0;   // main thread only, as the builds

// The most polygons and vertices level `level` can have: the fan of the
// mesh's polygons for level 0; above, every corner of the level below
// becomes a polygon, and the new vertices are a face point per polygon and
// at most one edge point per corner. Texture vertices count as vertices
// (the larger of the two numberings). Zero when the level below is missing.
struct TLevelPlan {
    int64_t Polygons = 0;
    int64_t Vertices = 0;
};

TLevelPlan PlanLevel(TKSN_Mesh* mesh, int level)
{
    TLevelPlan plan;
    if (level == 0) {
        for (int p = 0; p < mesh->polygonCount; ++p)
            if (mesh->Polygons[p].Count > 2) plan.Polygons += (mesh->Polygons[p].Count - 3) / 2 + 1;
        plan.Vertices = std::max(mesh->vertexCount, mesh->tVertexCount);
        return plan;
    }
    TKSN_SubDMesh* below = mesh->GetSubD(level - 1);
    if (!below) return plan;
    plan.Polygons = 4 * int64_t(below->GetPCount());
    // The texel-driven subdivider makes nothing past the polygon budget.
    if (mesh->SubDDynamic)
        plan.Polygons = std::min<int64_t>(plan.Polygons, std::max(mesh->TargetMaxSubDPolygonCount, 0));
    plan.Vertices = std::max<int64_t>(below->GetVCount(), below->tVertexCount) + below->GetPCount() + plan.Polygons;
    return plan;
}

std::string WithCommas(uint64_t value)
{
    const std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Empty when the level can be built, else why not, for the user.
std::string LevelRefusal(int level, const TLevelPlan& plan)
{
    const std::string start = level == 0 ? std::string("No subdivision levels were built")
                                         : QORFormat("Subdivision stopped at level %d", level - 1);
    const std::string polygons = WithCommas(uint64_t(plan.Polygons));
    if (plan.Polygons > INT32_MAX / 4 || plan.Vertices > INT32_MAX / 3)
        return QORFormat("%s: level %d would have up to %s polygons, more than a level can hold.", start.c_str(),
                         level, polygons.c_str());
    const uint64_t needed = uint64_t(plan.Polygons) * kKSN_SubDLevelBytesPerPolygon;
    const uint64_t available = QORAvailablePhysicalMemory();
    if (needed <= available) return {};
    return QORFormat("%s: level %d would have up to %s polygons and need about %s MB of memory, but only %s MB are "
                     "available.",
                     start.c_str(), level, polygons.c_str(), WithCommas((needed + (1u << 20) - 1) >> 20).c_str(),
                     WithCommas(available >> 20).c_str());
}

// Whether a polygon of the level has a material with a Color, Bump or
// Displacement map: the texel-driven subdivision refines by nothing else.
bool HasMapToRefineBy(TKSN_SubDMesh* level)
{
    auto mapped = [](TQORMaterialChannel* channel) {
        if (!channel || channel->GetMapID() == 0) return false;
        auto* binding = dynamic_cast<TQORMaterialMap*>(__GetThingyFromID(channel->GetMapID()));
        TQORMaterialMapSource* source = binding ? binding->GetMapSource() : nullptr;
        return source && std::max(source->GetWidth(), source->GetHeight()) > 0;
    };
    int previous = -1;
    for (int p = 0; p < level->GetPCount(); ++p) {
        const int index = level->vGetPolyM(p);
        if (index == previous) continue;
        previous = index;
        TQORMaterial* material = level->GetMaterial(index);
        if (!material) continue;
        material->CacheChannels();
        if (mapped(material->ColorChannel) || mapped(material->BumpChannel) ||
            mapped(material->DisplacementChannel))
            return true;
    }
    return false;
}

// `explain`: the user asked for these levels (Initialize Object), so a build
// that the texel-driven subdivision stops at level 0 for want of a map says
// why. The builds the program makes on its own (a draw, a rebuild after a
// transform or an undo) would repeat it at every turn.
void BuildLevels(TKSN_Mesh* mesh, int level, bool explain)
{
    if (!mesh || !Project || !mesh->SubDsEnabled || mesh->GetSubD(0)) return;
    const int target = mesh->SubDDynamic ? 1000000 : std::max(0, level);
    mesh->DestroyAllSubDs();
    if (mesh->tVertexCount <= 0) {
        OS.WarningMessage("%s", "UV mapping is necessary for this feature to function.");
        return;
    }
    ++LevelBuilds;
    OS.InProgress();
    mesh->SubDsBuilt = mesh->SubDBaseVerticesValid = false;
    if (App) App->CleanTemporaryMemory();

    int top = -1;
    std::string refused;
    bool nothingToRefine = false;
    for (int i = 0; i <= target; ++i) {
        OS.DoProgress();
        const TLevelPlan plan = PlanLevel(mesh, i);
        // A plain level quadruples at most: one that could reach Max Polys is
        // not built, as GetTargetMaxSubDLevel asks for none on a quad mesh.
        // Built first and then found over, it was up to 4 times Max Polys.
        if (i > 0 && !mesh->SubDDynamic && plan.Polygons >= mesh->TargetMaxSubDPolygonCount) break;
        refused = LevelRefusal(i, plan);
        if (!refused.empty()) break;
        TKSN_SubDMesh* made = Project->CreateSubD(mesh, i, true, mesh->SubDDynamic);
        if (!made) {
            nothingToRefine = i == 1 && mesh->SubDDynamic && !HasMapToRefineBy(mesh->GetSubD(0));
            break;
        }
        made->SetLeanAndMean(true);
        if (i > 0) FreePerVertexArrays(mesh->GetSubD(i - 1));
        top = i;
        if (made->GetPCount() >= mesh->TargetMaxSubDPolygonCount) break;
    }
    if (top < 0) {
        OS.NotInProgress();
        if (!refused.empty()) OS.WarningMessage("%s", refused.c_str());
        return;
    }
    mesh->ActualMaxSubDLevel = top;
    mesh->SetCurrentSubDLevel(top);

    TKSN_SubDMesh* topLevel = mesh->GetSubD(top);
    topLevel->RecalculateNormals(true);
    topLevel->SetOriginalVertexNormals();
    QORfree(topLevel->InterpolatedBase);
    topLevel->InterpolatedBase = static_cast<float*>(QORalloc(uint64_t(std::max(topLevel->GetVCount(), 1)) * 12));
    Interpolate_VArray_From_Base(mesh, top, mesh->resolvedVertices, topLevel->InterpolatedBase, 3, 0);
    for (int i = 0; i < top; ++i)
        if (TKSN_SubDMesh* lower = mesh->GetSubD(i)) ShareTopLevelArrays(lower, topLevel);

    if (App) App->CleanTemporaryMemory();
    mesh->SubDsBuilt = mesh->SubDBaseVerticesValid = true;
    mesh->InvalidateAllInOSpace();
    QOREvents_PushEvent(kRefreshObjectPanelsCommand);
    OS.NotInProgress();
    if (!refused.empty()) OS.WarningMessage("%s", refused.c_str());
    if (explain && nothingToRefine) {
        const char* owner = mesh->GetOwnerObject() ? mesh->GetOwnerObject()->GetName() : mesh->GetName();
        OS.WarningMessage("Dynamic Subdivision refines the object '%s' only where its color, bump or displacement "
                          "map asks for more polygons, and the object has no such map, so only level 0 was built. "
                          "Turn Dynamic Subdivision off to subdivide it evenly up to Max Polys.",
                          owner);
    }
}

} // namespace

int KSN_SubDLevelBuildCount() { return LevelBuilds; }

void CreateSubDsForMesh(TKSN_Mesh* mesh, int level) { BuildLevels(mesh, level, true); }

namespace {

// Whether the mesh holds data of a live sculpt layer, made for a level of
// vertexCount vertices (any level when vertexCount is negative).
bool HoldsSculptData(TKSN_Mesh* mesh, int vertexCount)
{
    bool holds = false;
    KSN_ForEachSculptLayerMap(mesh, [&](TKSN_SculptLayer*, TKSN_VertexMap* map) {
        if (map->HasData() && map->Dim == 3 && (vertexCount < 0 || map->Count == vertexCount)) holds = true;
    });
    return holds;
}

} // namespace

void KSN_WarnOfSculptLayersForOtherLevels(TKSN_Mesh* mesh, uint32_t onlyLayerID)
{
    TKSN_SubDMesh* top = mesh ? mesh->GetSubD_MaxLevel() : nullptr;
    if (!top) return;
    KSN_ForEachSculptLayerMap(mesh, [&](TKSN_SculptLayer* layer, TKSN_VertexMap* map) {
        if (onlyLayerID && layer->GetID() != onlyLayerID) return;
        if (!map->HasData() || (map->Count == top->GetVCount() && map->Dim == 3)) return;
        const char* owner = mesh->GetOwnerObject() ? mesh->GetOwnerObject()->GetName() : mesh->GetName();
        OS.WarningMessageNoRepeat("The sculpt layer '%s' holds the sculpt of '%s' for a subdivision level of %d "
                                  "vertices; the highest level has %d now. That sculpt is kept but not shown, and "
                                  "the layer takes no strokes on this object until Max Polys gives such a level "
                                  "again and the object is initialized. A new sculpt layer takes strokes now.",
                                  layer->GetName(), owner, map->Count, top->GetVCount());
    });
}

void KSN_ShowSculptLayersOnLevels(TKSN_Mesh* mesh)
{
    TKSN_SubDMesh* top = mesh ? mesh->GetSubD_MaxLevel() : nullptr;
    KSN_WarnOfSculptLayersForOtherLevels(mesh);
    if (!top || !Project || !HoldsSculptData(mesh, top->GetVCount())) return;
    // The fresh levels' pending validation bakes into the resolved
    // positions; it runs first, as the next draw would run it.
    mesh->ValidateAllInOSpace(false);
    Project->ResolveAllLayersForSubD(top);
}

namespace {

// The levels built again for the mesh's sculpt data. They follow the
// selection as Initialize Object does; when the data was made on levels of
// the whole mesh instead (the selection came after, or is saved with the
// project), levels of the selection would hide it, so they are made over the
// whole mesh.
void BuildLevelsForSculptData(TKSN_Mesh* mesh)
{
    BuildLevels(mesh, mesh->GetTargetMaxSubDLevel(), false);
    const TKSN_SubDMesh* top = mesh->GetSubD_MaxLevel();
    if (top && mesh->SelectedPolygonCount > 0 && HoldsSculptData(mesh, -1) &&
        !HoldsSculptData(mesh, top->GetVCount())) {
        mesh->DestroyAllSubDs();
        mesh->SubDsOverWholeMesh = true;
        BuildLevels(mesh, mesh->GetTargetMaxSubDLevel(), false);
        mesh->SubDsOverWholeMesh = false;
    }
}

} // namespace

bool KSN_RebuildSubDsForSculptLayers(TKSN_Mesh* mesh)
{
    if (!mesh || !mesh->SubDsEnabled || mesh->GetSubD(0) || !HoldsSculptData(mesh, -1)) return false;
    BuildLevelsForSculptData(mesh);
    if (!mesh->GetSubD(0)) return false;
    KSN_ShowSculptLayersOnLevels(mesh);
    return true;
}

bool KSN_DropSubDsToBuildAgain(TKSN_Mesh* mesh)
{
    // The Model tab shows the shape without levels.
    if (!mesh || (App && App->GetToolTypeTab() == KSN_TOOL_TAB_MODELLING)) return false;
    if (!mesh->GetSubD(0) && !(mesh->SubDsEnabled && HoldsSculptData(mesh, -1))) return false;
    mesh->DestroyAllSubDs();
    return true;
}

void KSN_BuildDroppedSubDs(TKSN_Mesh* mesh)
{
    if (!mesh || mesh->GetSubD(0)) return;
    BuildLevelsForSculptData(mesh);
    KSN_ShowSculptLayersOnLevels(mesh);
}

// ============================================================================
// [SECTION] The bake
// ============================================================================

TKSN_SubDMesh* GetSubDForProcessDisplacementOrBumpMaps(TKSN_Mesh* mesh)
{
    if (!mesh) return nullptr;
    if (TKSN_SubDMesh* level = mesh->GetSubD_For_Editing()) return level;
    BuildLevels(mesh, mesh->GetTargetMaxSubDLevel(), false);
    OS.PrintMessage("Creating SubDs, MaxSubD level = %d", mesh->ActualMaxSubDLevel);
    TKSN_SubDMesh* level = mesh->GetSubD_For_Editing();
    if (level) OS.PrintMessage("%d polygons", level->GetPCount());
    return level;
}

void BakeCurrentSubDWithBumpAndDisplacementMaps(TKSN_Mesh* mesh, bool regionOnly, bool changedOnly)
{
    if (!mesh) return;
    const bool smoothed = mesh->SubDsSmoothed;
    TKSN_SubDMesh* level = GetSubDForProcessDisplacementOrBumpMaps(mesh);
    if (!level || !level->originalVertexNormals || level->GetVCount() <= 0) return;

    std::vector<float> acc(3 * size_t(level->GetVCount()), 0.0f);
    level->StartUsingCFlags(kChannel);
    PrepareAffectedList(mesh, true);
    // A whole-space invalidation reaches far below the level's own box.
    const bool everything = !regionOnly || level->invalidMin[0] < level->boundsMin[0];
    GenerateAffectedListsForDisplacementOrBumpMaps(level, level->invalidMin, level->invalidMax, everything,
                                                   changedOnly);
    for (int k = 0; k < gAffectedVertexCount; ++k) {
        float* a = &acc[3 * size_t(gAffectedVertices[k].Vertex)];
        a[0] = a[1] = a[2] = 0.0f;
    }
    bool bumpFound = false;
    CalculateDisplacementsForAffectedPolygons(mesh, level, bumpFound, acc.data());
    if (smoothed)
        ApplyDisplacementsForSmoothedRender(level, acc.data(), bumpFound);
    else
        ApplyDisplacementsForFlatRender(level, acc.data(), bumpFound);
}

void GenerateAffectedListsForDisplacementOrBumpMaps(TKSN_SubDMesh* level, float* min, float* max, bool everything,
                                                    bool changedOnly)
{
    if (everything) {
        for (int p = 0; p < level->GetPCount(); ++p) {
            level->CFlag_FlagPolygon(kChannel, p);
            gAffectedPolygons[gAffectedPolygonCount++] = p;
        }
        for (int v = 0; v < level->GetVCount(); ++v) {
            level->CFlag_FlagVertex(kChannel, v);
            gAffectedVertices[gAffectedVertexCount++] = {v, 0.0f};
        }
        return;
    }
    if (!level->IsOctreeValid()) level->BuildOctree();
    GenerateAffectedPolygonList_Recurse(level, Project ? Project->GetCurrentViewport() : nullptr,
                                        level->octreeRoot.get(), false, min, max, changedOnly);
}

void GenerateAffectedPolygonList_Recurse(TKSN_SubDMesh* level, TKSN_Viewport* viewport, TQOROctreeNode<int>* node,
                                         bool flag, float* min, float* max, bool changedOnly)
{
    if (!node || !Kestrune_BoxCollision3(node->ContentMin, node->ContentMax, min, max)) return;
    if (node->HasChildren()) {
        for (auto& child : node->Children)
            GenerateAffectedPolygonList_Recurse(level, viewport, child.get(), flag, min, max, changedOnly);
        return;
    }
    TKSN_Mesh* owner = level->GetOwnerMesh();
    for (int k = node->VertexBegin; k >= 0 && k < node->VertexEnd; ++k) {
        const int v = level->visibleVertices[k];
        const int* row = level->vertexPolygons.GetRow(v);
        for (int j = 1; j <= row[0]; ++j) {
            const int q = row[j];
            if (level->CFlag_TestPolygon(kChannel, q)) continue;
            level->CFlag_FlagPolygon(kChannel, q);
            if (changedOnly && !(owner && (owner->PolygonFlags[level->GetOwnerIP(q)] & kPolygonChangedBit)))
                continue;
            gAffectedPolygons[gAffectedPolygonCount++] = q;
            for (int c = 0, n = level->vGetPolyN(q); c < n; ++c) {
                const int corner = level->vGetPolyV(q, c);
                if (level->CFlag_TestVertex(kChannel, corner)) continue;
                level->CFlag_FlagVertex(kChannel, corner);
                gAffectedVertices[gAffectedVertexCount++] = {corner, 0.0f};
            }
        }
    }
}

float KSN_SubDMapBrightness(const unsigned char* pixels, int width, int height, float u, float v)
{
    auto axis = [](int size, float t, int& i0, int& i1, float& f) {
        const float x = std::min(float(size - 1), float(size) * t - 0.5f);
        if (x < 0.0f) {
            i0 = 0;
            f = 0.0f;
        } else {
            i0 = int(x);
            f = x - float(i0);
        }
        i1 = i0 < size - 1 ? i0 + 1 : i0;
    };
    int x0, x1, y0, y1;
    float fx, fy;
    axis(width, u, x0, x1, fx);
    axis(height, v, y0, y1, fy);
    auto p = [&](int x, int y, int c) { return float(pixels[3 * (size_t(y) * size_t(width) + size_t(x)) + size_t(c)]); };
    int sum = 0;
    for (int c = 0; c < 3; ++c) {
        const float value = (p(x0, y0, c) * (1.0f - fx) + p(x1, y0, c) * fx) * (1.0f - fy) +
                            (p(x0, y1, c) * (1.0f - fx) + p(x1, y1, c) * fx) * fy;
        sum += int(value) & 0xFF;
    }
    return float(double(sum) * 0.001307189542);
}

void CalculateDisplacementsForAffectedPolygons(TKSN_Mesh* mesh, TKSN_SubDMesh* level, bool& bumpFound, float* acc)
{
    const int materials = mesh->GetMaterialCount();
    for (int i = 0; i < materials; ++i) {
        TQORMaterial* material = mesh->GetMaterial(i);
        if (!material) break;
        material->ResetCachedPointers();
        material->CacheChannels();
    }
    const float size = mesh->boundsDiagonal;

    struct TMapState {
        const unsigned char* Pixels = nullptr;
        int Width = 0, Height = 0;
        float Strength = 0.0f, Offset = 0.0f;
    } disp, bump;
    int previous = INT_MIN;
    bool skip = true;
    for (int k = 0; k < gAffectedPolygonCount; ++k) {
        const int q = gAffectedPolygons[k];
        const int materialIndex = level->vGetPolyM(q);
        if (materialIndex != previous) {
            previous = materialIndex;
            disp = TMapState{};
            bump = TMapState{};
            TQORMaterial* material =
                materialIndex >= 0 && materialIndex < materials ? mesh->GetMaterial(materialIndex) : nullptr;
            if (material) {
                if (material->DisplacementChannel &&
                    (disp.Pixels = ChannelPixels(material->DisplacementChannel, disp.Width, disp.Height))) {
                    disp.Strength = material->DisplacementChannel->Strength;
                    disp.Offset = material->DisplacementChannel->Offset;
                    // Mid-grey (127 of 255) is what an artist paints for "no
                    // displacement"; an offset of one half must then give none.
                    if (std::fabs(disp.Offset - 0.5f) < 1e-6f) disp.Offset = 0.49803922f;
                }
                if (material->BumpChannel &&
                    (bump.Pixels = ChannelPixels(material->BumpChannel, bump.Width, bump.Height))) {
                    bump.Strength = material->BumpChannel->Strength;
                    bump.Offset = material->BumpChannel->Offset;
                    bumpFound = true;
                }
            }
            skip = !disp.Pixels && !bump.Pixels;
        }
        if (skip) continue;
        for (int c = 0, n = level->vGetPolyN(q); c < n; ++c) {
            const int i = level->vGetPolyV(q, c);
            const int t = std::max(level->vGetPolyVT(q, c), 0);
            const float u = level->tVertices[2 * t], v = level->tVertices[2 * t + 1];
            float* a = acc + 3 * i;
            if (disp.Pixels) {
                const float s = KSN_SubDMapBrightness(disp.Pixels, disp.Width, disp.Height, u, v);
                a[1] += (s - disp.Offset) * disp.Strength * size;
            }
            if (bump.Pixels) {
                const float d = KSN_SubDMapBrightness(bump.Pixels, bump.Width, bump.Height, u, v) - bump.Offset;
                const float sign = d > 0.0f ? 1.0f : (d < 0.0f ? -1.0f : 0.0f);
                a[2] += sign * d * d * 0.2f * bump.Strength * size;
            }
            a[0] += 1.0f;
        }
    }
    for (int k = 0; k < gAffectedVertexCount; ++k) {
        float* a = acc + 3 * gAffectedVertices[k].Vertex;
        if (a[0] > 0.1f) {
            a[1] /= a[0];
            a[2] /= a[0];
        }
    }
}

// Adds the shown sculpt layers to the affected vertices' positions: the
// level's surface is its base with them (as ResolveAllLayersForSubD builds
// it), and the maps' displacement goes on top. Left out, the Quick Render
// view dropped the sculpt, and the level kept it dropped when the view was
// left, so later strokes worked on a surface without it.
void AddShownSculptLayers(TKSN_SubDMesh* level, float* positions)
{
    if (!Project) return;
    for (const auto& [s, d] : Project->ShownSculptLayerData(level))
        for (int k = 0; k < gAffectedVertexCount; ++k) {
            const int i = gAffectedVertices[k].Vertex;
            for (int c = 0; c < 3; ++c) positions[3 * i + c] += s * d[3 * i + c];
        }
}

// Every affected vertex moved from its base (with the shown sculpt layers)
// along its original normal by both displacement sums; normals renewed.
void ShiftAffectedAlongOriginalNormals(TKSN_SubDMesh* level, const float* acc)
{
    float* resolved = level->resolvedVertices;
    const float* base = level->baseVertices;
    const float* o = level->originalVertexNormals;
    for (int k = 0; k < gAffectedVertexCount; ++k) {
        const int i = gAffectedVertices[k].Vertex;
        const float shift = acc[3 * i + 1] + acc[3 * i + 2];
        for (int c = 0; c < 3; ++c) resolved[3 * i + c] = base[3 * i + c] + shift * o[3 * i + c];
    }
    AddShownSculptLayers(level, resolved);
    RecalculateAffectedPolygonNormals(level, resolved, level->polygonNormals, level->vertexNormals, false);
}

void ApplyDisplacementsForSmoothedRender(TKSN_SubDMesh* level, float* acc, bool bumpFound)
{
    float* resolved = level->resolvedVertices;
    const float* o = level->originalVertexNormals;
    ShiftAffectedAlongOriginalNormals(level, acc);
    if (!bumpFound) return;
    // The bump stays in the normals only: the surface must not move.
    for (int k = 0; k < gAffectedVertexCount; ++k) {
        const int i = gAffectedVertices[k].Vertex;
        for (int c = 0; c < 3; ++c) resolved[3 * i + c] -= acc[3 * i + 2] * o[3 * i + c];
    }
}

void ApplyDisplacementsForFlatRender(TKSN_SubDMesh* level, float* acc, bool /*bumpFound*/)
{
    if (!level->InterpolatedBase) return;
    float* resolved = level->resolvedVertices;
    const float* o = level->originalVertexNormals;
    ShiftAffectedAlongOriginalNormals(level, acc);
    for (int k = 0; k < gAffectedVertexCount; ++k) {
        const int i = gAffectedVertices[k].Vertex;
        float* n = level->vertexNormals + 3 * i;
        const float* oi = o + 3 * i;
        const float dot = n[0] * oi[0] + n[1] * oi[1] + n[2] * oi[2];
        const float w = dot < 0.0f ? 1.0f : 1.0f - dot * dot;
        for (int c = 0; c < 3; ++c) n[c] = oi[c] + (n[c] - oi[c]) * w;
        Normalise3(n);
        for (int c = 0; c < 3; ++c) resolved[3 * i + c] = level->InterpolatedBase[3 * i + c] + acc[3 * i + 1] * oi[c];
    }
    AddShownSculptLayers(level, resolved);
}

void RecalculateAffectedPolygonNormals(TKSN_SubDMesh* level, const float* positions, float* polygonNormals,
                                       float* vertexNormals, bool normalise)
{
    for (int k = 0; k < gAffectedPolygonCount; ++k) {
        float* n = polygonNormals + 3 * gAffectedPolygons[k];
        level->PolygonNormal(positions, gAffectedPolygons[k], n);
        if (normalise) Normalise3(n);
    }
    for (int k = 0; k < gAffectedVertexCount; ++k) {
        const int v = gAffectedVertices[k].Vertex;
        float* n = vertexNormals + 3 * v;
        n[0] = n[1] = n[2] = 0.0f;
        const int* row = level->vertexPolygons.GetRow(v);
        for (int j = 1; j <= row[0]; ++j)
            for (int c = 0; c < 3; ++c) n[c] += polygonNormals[3 * row[j] + c];
        Normalise3(n);
    }
}
