// Helpers the merge-points tool and the touch-up modeller share: picking the
// polygon under the pointer, the symmetry reading of a mesh, and the
// selection clearing of the click forms. Only this folder includes it.
#pragma once

#include <cstdint>

class TKSN_Mesh;
class TKSN_MeshRoot;
class TKSN_Viewport;

namespace ksn_touchup {

constexpr float kSelected = 0.0499f;   // a vertex or polygon counts as selected above this

// The polygon under (x, y) (normalised viewport coordinates) on the base
// meshes of the affectable objects. Root is null when nothing is there; Mesh
// is null when the root is not an editable mesh.
struct TPick {
    TKSN_MeshRoot* Root = nullptr;
    TKSN_Mesh* Mesh = nullptr;
    int Polygon = -1;
};
TPick PickPolygon(TKSN_Viewport* viewport, float x, float y);

// The nearest corner vertex (vertexOnly) or edge of the picked polygon; -1
// when none. position gets the first vertex's screen point (3 floats).
int PickVertex(const TPick& pick, TKSN_Viewport* viewport, float x, float y, float* position = nullptr);

// The active symmetry maps of a mesh, read safely: an index outside the
// mesh, or a map entry of -1, answers the element itself.
struct TMaps {
    const int32_t* VA = nullptr;
    const int32_t* VB = nullptr;
    const int32_t* PA = nullptr;
    const int32_t* PB = nullptr;
    int Vertices = 0, Polygons = 0;
    explicit TMaps(TKSN_Mesh* mesh);
    bool Active() const { return VA != nullptr; }
    int VMaster(int v) const;
    int VPartner(int v) const;
    int PMaster(int p) const;
    int PPartner(int p) const;
    bool VOnMaster(int v) const { return VMaster(v) == v; }
    bool POnMaster(int p) const { return PMaster(p) == p; }
};

// What the click forms do before and after their edit: clear the selection
// of every object the selection undo records (an object the project does not
// let tools change keeps its selection, since no undo would bring it back).
void ClearAffectableSelectionWithUndo();

// The project's tool focus.
void GiveToolFocus();
void ClearToolFocus();

} // namespace ksn_touchup
