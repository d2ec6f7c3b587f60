// The shared helpers of the merge-points tool and the touch-up modeller (see
// KSN_TouchupModeler_Internal.h).
#include "KSN_TouchupModeler_Internal.h"

#include <vector>

#include "KSN_Mesh.h"
#include "KSN_Modeler.h"
#include "KSN_Object.h"
#include "KSN_PolygonJoin.h"
#include "KSN_TouchupModeler.h"
#include "QORLanguage.h"

namespace ksn_touchup {

namespace {
constexpr int kClearSelectionText = 19;
} // namespace

// Without a viewport, a hook or a hit, the result is a default TPick. Root is kept even when it is
// not a TKSN_Mesh, so callers must test Mesh, not Root.
TPick PickPolygon(TKSN_Viewport* viewport, float x, float y)
{
    TPick pick;
    const TKSN_ToolProjectHooks& hooks = KSN_GetToolProjectHooks();
    if (!viewport || !hooks.GetClosestPolygonAndMesh) return pick;
    TKSN_MeshRoot* root = nullptr;
    int polygon = -1;
    if (!hooks.GetClosestPolygonAndMesh(viewport, root, polygon, x, y, nullptr) || !root) return pick;
    pick.Root = root;
    pick.Mesh = dynamic_cast<TKSN_Mesh*>(root);
    pick.Polygon = polygon;
    // Dropping Mesh on a bad index lets one null test cover both the mesh and the polygon number.
    if (pick.Mesh && (polygon < 0 || polygon >= pick.Mesh->GetPCount())) pick.Mesh = nullptr;
    return pick;
}

int PickVertex(const TPick& pick, TKSN_Viewport* viewport, float x, float y, float* position)
{
    if (!pick.Mesh) return -1;
    int a = -1, b = -1;
    float pa[3], pb[3];
    GetClosestEdgeOrVertexFromViewport(pick.Mesh, viewport, pick.Polygon, x, y, a, b, pa, pb, true, false);
    if (position)
        for (int i = 0; i < 3; ++i) position[i] = pa[i];
    return a;
}

// The map pointers are borrowed from the mesh and the counts are taken at the same moment, so
// build a new TMaps after any edit that changes the topology.
TMaps::TMaps(TKSN_Mesh* mesh)
{
    if (!mesh) return;
    Vertices = mesh->GetVCount();
    Polygons = mesh->GetPCount();
    VA = mesh->activeVertexPartnerA;
    VB = mesh->activeVertexPartnerB;
    PA = mesh->activePolygonPartnerA;
    PB = mesh->activePolygonPartnerB;
}

namespace {
// Falls back to the element itself when there is no map or the entry is out of range. With count
// 8, an entry of 6 for element 3 gives 6, while -1 or 9 gives 3. Callers rely on this when they
// compare a partner with its own element.
int Read(const int32_t* map, int i, int count)
{
    if (!map || i < 0 || i >= count) return i;
    const int m = map[i];
    return m >= 0 && m < count ? m : i;
}
} // namespace

int TMaps::VMaster(int v) const { return Read(VA, v, Vertices); }
int TMaps::VPartner(int v) const { return Read(VB, v, Vertices); }
int TMaps::PMaster(int p) const { return Read(PA, p, Polygons); }
int TMaps::PPartner(int p) const { return Read(PB, p, Polygons); }

void ClearAffectableSelectionWithUndo()
{
    const TKSN_ModelProjectHooks& model = KSN_GetModelProjectHooks();
    const TKSN_ToolProjectHooks& tools = KSN_GetToolProjectHooks();
    // Must come before the loop, because undo needs the selection as it was before any mesh is
    // cleared.
    if (model.BeforeSelect) model.BeforeSelect(Lang.GetText(kClearSelectionText));
    std::vector<TKSN_Object*> objects;
    if (tools.GetObjects) tools.GetObjects(objects);
    for (TKSN_Object* object : objects) {
        TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
        // When the CanAffectObject hook is unset, every object that has a mesh is cleared.
        if (!mesh || (tools.CanAffectObject && !tools.CanAffectObject(object))) continue;
        mesh->ClearSelection();
        mesh->AfterFullSelection();
    }
    const TKSN_TouchupProjectHooks& touchup = KSN_GetTouchupProjectHooks();
    // Called once after all meshes are done, whereas AfterFullSelection runs for each mesh.
    if (touchup.AfterSelectionChanged) touchup.AfterSelectionChanged();
}

void GiveToolFocus()
{
    // Does nothing while the project has not set the hook.
    if (const auto give = KSN_GetToolProjectHooks().GiveToolFocus) give();
}

void ClearToolFocus()
{
    if (const auto clear = KSN_GetToolProjectHooks().ClearToolFocus) clear();
}

} // namespace ksn_touchup
