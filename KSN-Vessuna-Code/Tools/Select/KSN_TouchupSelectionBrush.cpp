// The "Selection Touch-up" tool: nine operations on the existing vertex
// selection, each moving a listed vertex's weight towards its target by
// S x f (see KSN_SelectionBrush_v4.h). Soften, grow and shrink compute every
// target from the old weights before writing any.
#include "KSN_SelectionBrush_v4.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "KSN_AffectedLists.h"
#include "KSN_Deformer.h"
#include "KSN_Mesh.h"
#include "KSN_MeshArtifacts.h"
#include "KSN_Object.h"
#include "KSN_Parameter.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORMemory.h"
#include "QORString.h"

namespace {

// Each stroke iteration reaches SelectAffectedVertices, which either hands subtracting to the
// basic rule or picks one of nine operations by TouchupType. Most operations supply a target
// weight per vertex, and the shared helpers walk the global affected list and write the blended,
// clamped result into the owner mesh. Operations that look at neighbouring weights go through a
// two-pass helper. The artifacts operation also keeps normals on each object between iterations,
// and these are released when the tool is put away or destroyed. The type number ties together the
// text tables, the list callback, the parameter panel and the dispatcher, so they must agree on
// its order.
constexpr int kTypeCount = 9;
// Name and hint texts of the types, in type order.
constexpr int kTypeNames[kTypeCount] = {114, 677, 1296, 1298, 274, 116, 1294, 108, 675};
// Must stay in step with kTypeNames, since one index reads both tables. A list shorter than
// kTypeCount would still compile and leave text id 0 at the end.
constexpr int kTypeHints[kTypeCount] = {115, 678, 1297, 1299, 275, 117, 1295, 109, 676};
// The artifacts operation stores its snapshot under these two keys and CleanAllArtifactsTempData
// frees by the same two, so a further cached array needs its key in both places.
constexpr const char* kOrigNormals = "ARTIFACTS_OrigNormals";
constexpr const char* kOrigPolyNormals = "ARTIFACTS_OrigPolyNormals";

// Copies the text, so the result stays valid on its own. A text without a line break is returned
// whole, because find then yields npos.
std::string FirstLine(int id)
{
    const std::string text = Lang.GetText(id);
    return text.substr(0, text.find('\n'));
}

float Clamp01(float w) { return std::clamp(w, 0.0f, 1.0f); }

// The owner mesh a root stands for, or null for a subdivision level.
TKSN_Mesh* OwnMesh(TKSN_MeshRoot* root)
{
    // A subdivision level reports another mesh as its owner, so the comparison fails and the
    // operations return without writing. The cast makes both pointers refer to the same base class
    // before they are compared.
    TKSN_Mesh* mesh = root ? root->GetOwnerMesh() : nullptr;
    return mesh && static_cast<TKSN_MeshRoot*>(mesh) == root ? mesh : nullptr;
}

// Moves every listed weight towards target(v, old) by S x f.
template <class TTarget>
void MoveTowards(TKSN_Mesh* mesh, float S, TTarget target)
{
    // S x f = 0 leaves a weight alone and S x f = 1 lands on the target. With old 0.2, target 1, S
    // 0.5 and f 0.5 the step is 0.8 x 0.25, giving 0.4.
    const int vertices = mesh->GetVCount();
    for (int i = 0; i < gAffectedVertexCount; ++i) {
        const int v = gAffectedVertices[i].Vertex;
        // An index outside the mesh is skipped before VertexInfo is touched, so callers' target
        // functions may index by v without checking it again.
        if (v < 0 || v >= vertices) continue;
        const float old = mesh->VertexInfo[v].Select;
        mesh->VertexInfo[v].Select = Clamp01(old + (target(v, old) - old) * S * gAffectedVertices[i].Weight);
    }
}

// Every target of the list from the old weights first (one float per mesh
// vertex), then the writes: the result does not depend on the list order.
template <class TFold>
void TwoPass(TKSN_Mesh* mesh, float S, TFold fold)
{
    // The fold functions read vertexPolygons through ForCornersAround, so the table has to be
    // there before the first pass.
    KSN_EnsureVertexPolygons(mesh);
    const int vertices = mesh->GetVCount();
    std::vector<float> targets(size_t(std::max(vertices, 0)), 0.0f);
    for (int i = 0; i < gAffectedVertexCount; ++i) {
        const int v = gAffectedVertices[i].Vertex;
        if (v < 0 || v >= vertices) continue;
        // No weight has been written yet, so a vertex late in the list still sees its neighbours'
        // old values. Writing here would let a grown selection run along the list within a single
        // iteration.
        targets[size_t(v)] = fold(v);
    }
    // Walks the same list with the same range test as the loop above, so the zeros left for
    // unlisted vertices are never read.
    MoveTowards(mesh, S, [&](int v, float) { return targets[size_t(v)]; });
}

// Calls visit(weight) for every corner of every polygon around v (v itself
// once per polygon that holds it); false when v has no polygon.
template <class TVisit>
bool ForCornersAround(TKSN_Mesh* mesh, int v, TVisit visit)
{
    // Element 0 of a row is the number of polygons and the polygon indices follow from element 1.
    const int* row = mesh->vertexPolygons[v];
    if (row[0] <= 0) return false;
    for (int k = 1; k <= row[0]; ++k) {
        const int p = row[k];
        const int corners = mesh->vGetPolyN(p);
        for (int c = 0; c < corners; ++c) {
            const int u = mesh->vGetPolyV(p, c);
            // Corners out of range are passed over, so the function can return true without having
            // called visit at all.
            if (u >= 0 && u < mesh->GetVCount()) visit(mesh->VertexInfo[u].Select);
        }
    }
    return true;
}

// 0 below the cutoff, then rising linearly to 1.
float AboveCutoff(float value, float cutoff) { return value < cutoff ? 0.0f : (value - cutoff) / (1.0f - cutoff); }

} // namespace

TKSN_TouchupSelectionBrush_v4::TKSN_TouchupSelectionBrush_v4()
{
    // The text goes through "%s" so that a percent sign in a translation is not taken as a format.
    SetName("%s", FirstLine(1292).c_str());
    SetHint("%s", Lang.GetText(1293));
    IconName = "SelectionTouchup";
}

// The cached normals hang on the project's objects and not on the tool, so destroying the tool
// would not release them by itself.
TKSN_TouchupSelectionBrush_v4::~TKSN_TouchupSelectionBrush_v4() { CleanAllArtifactsTempData(); }

void TKSN_TouchupSelectionBrush_v4::UpdateParameters()
{
    TKSN_Brush_V4::UpdateParameters();
    // The upper limit of 0.99 keeps the divisor 1 - cutoff in AboveCutoff at 0.01 or more.
    if (TouchupType == 7 || TouchupType == 8) AddPercentParameter("Low Cutoff", "Low Cutoff", &LowCutoff, 0.0f, 0.99f);
    TKSN_Parameter* type = KSN_MakeListParameter(this, Lang.GetText(684), Lang.GetText(685), TouchupType_ListFunc);
    // Inserted last but placed right after the header parameters, ahead of those added above. The
    // clamp keeps the position inside the list if it holds fewer entries than the header count.
    Parameters->Insert(std::clamp(HeaderParameterCount, 0, Parameters->Count()), type);
}

void TKSN_TouchupSelectionBrush_v4::AfterUse()
{
    TKSN_Tool::AfterUse();
    // Dropping the snapshots here means the next use of the artifacts operation compares against
    // the shape as it is then.
    CleanAllArtifactsTempData();
}

bool TKSN_TouchupSelectionBrush_v4::TouchupType_ListFunc(TQOREvent* event)
{
    auto* tool = KSN_GetListParameterTool<TKSN_TouchupSelectionBrush_v4>(event);
    if (!tool) return false;
    const int index = event->GetIndex();
    // Guards both text tables; an unknown index gets a placeholder name and an empty hint instead
    // of a read past their end.
    const bool known = index >= 0 && index < kTypeCount;
    switch (event->GetCommand()) {
    case KSN_LIST_ITEM_NAME:
        // The temporary string from FirstLine lives until the end of this statement, which keeps
        // its c_str() valid during the call.
        event->AssignStringParameter(known ? FirstLine(kTypeNames[index]).c_str() : "ERROR", 0);
        return true;
    case KSN_LIST_ITEM_HINT: event->AssignStringParameter(known ? Lang.GetText(kTypeHints[index]) : "", 0); return true;
    case KSN_LIST_CURRENT: event->SetIndex(tool->TouchupType); return true;
    case KSN_LIST_CHOOSE:
        tool->TouchupType = index;
        QOREvents_PushEvent(431);
        return true;
    case KSN_LIST_COUNT: event->intParameters[0] = kTypeCount; return true;
    default: return false;
    }
}

// [SECTION] Dispatcher

void TKSN_TouchupSelectionBrush_v4::SelectAffectedVertices(TKSN_MeshRoot* root)
{
    if (SelectionMode == 2) {
        // The class name in the call selects the basic version; a plain virtual call would come
        // straight back here.
        TKSN_BasicSelectionBrush_v4::SelectAffectedVertices(root);
        return;
    }
    switch (TouchupType) {
    case 0: SelectAffectedVertices_Soften(root); break;
    case 1: SelectAffectedVertices_Harden(root); break;
    case 2: SelectAffectedVertices_Grow(root); break;
    case 3: SelectAffectedVertices_Shrink(root); break;
    case 4: SelectAffectedVertices_Random(root); break;
    case 5: SelectAffectedVertices_OpenVertices(root); break;
    case 6: SelectAffectedVertices_OpenUVs(root); break;
    case 7: SelectAffectedVertices_Sharp(root); break;
    case 8: SelectAffectedVertices_Artifacts(root); break;
    default: break;
    }
}

// [SECTION] Operations

void TKSN_TouchupSelectionBrush_v4::SelectAffectedVertices_Soften(TKSN_MeshRoot* root)
{
    TKSN_Mesh* mesh = OwnMesh(root);
    if (!mesh) return;
    // The target is the mean over all polygon corners around the vertex, so shared vertices count
    // more than once. Amid four quads there are 16 corners: the vertex itself counts 4 times, each
    // edge neighbour twice and each diagonal one once. A lone weight of 1 among zeros therefore
    // gets the target 4/16 = 0.25.
    TwoPass(mesh, GetEffectiveStrength(), [mesh](int v) {
        double sum = 0.0;
        int count = 0;
        // A vertex without polygons, or without a usable corner, keeps its weight, which also
        // avoids dividing by zero.
        if (!ForCornersAround(mesh, v, [&](float w) { sum += w, ++count; }) || count == 0)
            return mesh->VertexInfo[v].Select;
        return float(sum / count);
    });
}

void TKSN_TouchupSelectionBrush_v4::SelectAffectedVertices_Harden(TKSN_MeshRoot* root)
{
    TKSN_Mesh* mesh = OwnMesh(root);
    if (!mesh) return;
    // The target depends on the vertex's own weight alone, so one pass is enough. With S x f = 0.5
    // a weight of 0.4 goes to 0.7 and one of 0.2 to 0.1, so repeated iterations drive the two
    // groups apart.
    MoveTowards(mesh, GetEffectiveStrength(), [](int, float old) { return old > 0.299f ? 1.0f : 0.0f; });
}

void TKSN_TouchupSelectionBrush_v4::SelectAffectedVertices_Grow(TKSN_MeshRoot* root)
{
    TKSN_Mesh* mesh = OwnMesh(root);
    if (!mesh) return;
    TwoPass(mesh, GetEffectiveStrength(), [mesh](int v) {
        // Starting from the vertex's own weight means the target is never lower than it, and a
        // vertex without polygons stays unchanged. The selection spreads by at most one ring of
        // polygons per iteration.
        float t = mesh->VertexInfo[v].Select;
        ForCornersAround(mesh, v, [&](float w) { t = std::max(t, w); });
        return t;
    });
}

void TKSN_TouchupSelectionBrush_v4::SelectAffectedVertices_Shrink(TKSN_MeshRoot* root)
{
    TKSN_Mesh* mesh = OwnMesh(root);
    if (!mesh) return;
    TwoPass(mesh, GetEffectiveStrength(), [mesh](int v) {
        // The mirror image of grow: one unselected corner in a neighbouring polygon pulls the
        // target to 0. A weight of 1 beside a 0 becomes 0.75 at S x f = 0.25.
        float t = mesh->VertexInfo[v].Select;
        ForCornersAround(mesh, v, [&](float w) { t = std::min(t, w); });
        return t;
    });
}

void TKSN_TouchupSelectionBrush_v4::SelectAffectedVertices_Random(TKSN_MeshRoot* root)
{
    TKSN_Mesh* mesh = OwnMesh(root);
    if (!mesh) return;
    const float S = GetEffectiveStrength();
    const int vertices = mesh->GetVCount();
    for (int i = 0; i < gAffectedVertexCount; ++i) {
        const int v = gAffectedVertices[i].Vertex;
        // Drawn before the range test, so a skipped entry uses up a random number too. A draw of
        // 1500 gives g = 0.5 and a draw of 500 gives -0.5.
        const float g = float(QORrandom(2000)) / 1000.0f - 1.0f;
        if (v < 0 || v >= vertices) continue;
        // Squaring favours small changes and loses the sign, which the line below restores. For g
        // = 0.5 or -0.5 the change is a quarter of S x f, added or taken away.
        const float change = S * gAffectedVertices[i].Weight * g * g;
        float& weight = mesh->VertexInfo[v].Select;
        weight = Clamp01(g > 0.0f ? weight + change : weight - change);
    }
}

void TKSN_TouchupSelectionBrush_v4::SelectAffectedVertices_OpenVertices(TKSN_MeshRoot* root)
{
    TKSN_Mesh* mesh = OwnMesh(root);
    if (!mesh) return;
    // For a stored weight, old + 1 clamps to 1, so flagged vertices head for full selection.
    // Returning old for the others makes their step zero.
    MoveTowards(mesh, GetEffectiveStrength(), [mesh](int v, float old) {
        return (mesh->VertexInfo[v].Flags & QORVertex_OpenEdge) ? Clamp01(old + 1.0f) : old;
    });
}

void TKSN_TouchupSelectionBrush_v4::SelectAffectedVertices_OpenUVs(TKSN_MeshRoot* root)
{
    TKSN_Mesh* mesh = OwnMesh(root);
    if (!mesh) return;
    // Works like the open-vertices operation but tests the texture seam flag; vertices off a seam
    // keep their weight.
    MoveTowards(mesh, GetEffectiveStrength(), [mesh](int v, float old) {
        return (mesh->VertexInfo[v].Flags & QORVertex_TextureSeam) ? Clamp01(old + 1.0f) : old;
    });
}

void TKSN_TouchupSelectionBrush_v4::SelectAffectedVertices_Sharp(TKSN_MeshRoot* root)
{
    TKSN_Mesh* mesh = OwnMesh(root);
    if (!mesh || !mesh->vertexNormals || !mesh->polygonNormals) return;
    KSN_EnsureVertexPolygons(mesh);
    const float cutoff = LowCutoff;
    MoveTowards(mesh, GetEffectiveStrength(), [mesh, cutoff](int v, float old) {
        const int* row = mesh->vertexPolygons[v];
        // Starting at 1, the cosine of no angle, gives a vertex without polygons a sharpness of 0.
        float m = 1.0f;
        const float* n = mesh->vertexNormals + 3 * size_t(v);
        for (int k = 1; k <= row[0]; ++k) {
            const float* q = mesh->polygonNormals + 3 * size_t(row[k]);
            // The smallest dot product belongs to the polygon normal that leans furthest from the
            // vertex normal.
            m = std::min(m, n[0] * q[0] + n[1] * q[1] + n[2] * q[2]);
        }
        // Rounding can carry the dot product of two unit normals slightly out of range, where acos
        // returns NaN.
        m = std::clamp(m, -1.0f, 1.0f);
        // Maps an angle of 0 to 0 and 90 degrees or more to 1. At a cube corner with an evenly
        // averaged normal the angle is about 54.7 degrees, so the sharpness is about 0.61, and a
        // cutoff of 0.5 turns that into about 0.22.
        const float sharpness = Clamp01(float(2.0 * std::acos(double(m)) / M_PI));
        return Clamp01(old + AboveCutoff(sharpness, cutoff));
    });
}

void TKSN_TouchupSelectionBrush_v4::SelectAffectedVertices_Artifacts(TKSN_MeshRoot* root)
{
    TKSN_Mesh* mesh = OwnMesh(root);
    TKSN_Object* object = mesh ? mesh->GetOwnerObject() : nullptr;
    if (!object) return;
    int vertexCount = 0, polygonCount = 0;
    float* vertexNormals = object->GetCustomFloatArrayProperty(kOrigNormals, vertexCount);
    float* polygonNormals = object->GetCustomFloatArrayProperty(kOrigPolyNormals, polygonCount);
    // A snapshot whose counts still match is kept, so later iterations measure against the shape
    // seen when it was taken and not against the current one.
    if (!vertexNormals || !polygonNormals || vertexCount != mesh->GetVCount() || polygonCount != mesh->GetPCount()) {
        // A snapshot of another size would be read past its end: take a fresh one.
        QORfree(vertexNormals);
        QORfree(polygonNormals);
        vertexNormals = polygonNormals = nullptr;
        GetDataForSelectArtifacts(mesh, &vertexNormals, &polygonNormals);
        object->SetCustomFloatArrayProperty(kOrigNormals, vertexNormals, mesh->GetVCount());
        object->SetCustomFloatArrayProperty(kOrigPolyNormals, polygonNormals, mesh->GetPCount());
        // Read back from the object so that the code below uses the arrays and counts the object
        // actually holds.
        vertexNormals = object->GetCustomFloatArrayProperty(kOrigNormals, vertexCount);
        polygonNormals = object->GetCustomFloatArrayProperty(kOrigPolyNormals, polygonCount);
    }
    if (!vertexNormals || !polygonNormals) {
        OS.DebugMessage("OrigNormals = %p, OrigPolyNormals = %p", static_cast<void*>(vertexNormals),
                        static_cast<void*>(polygonNormals));
        return;
    }
    const float cutoff = LowCutoff;
    // AboveCutoff divides by 1 - cutoff, so a cutoff this close to 1 is refused before any weight
    // is touched.
    if (cutoff > 0.999f) return;
    MoveTowards(mesh, GetEffectiveStrength(), [&](int v, float old) {
        return Clamp01(old + AboveCutoff(GetArtifactValue(mesh, v, vertexNormals, polygonNormals), cutoff));
    });
}

void TKSN_TouchupSelectionBrush_v4::CleanAllArtifactsTempData()
{
    std::vector<TKSN_Object*> objects;
    // Without the hook the list stays empty and nothing is freed.
    if (KSN_GetToolProjectHooks().GetObjects) KSN_GetToolProjectHooks().GetObjects(objects);
    for (TKSN_Object* object : objects) {
        if (!object || !object->Mesh) continue;
        for (const char* key : {kOrigNormals, kOrigPolyNormals}) {
            int count = 0;
            if (float* data = object->GetCustomFloatArrayProperty(key, count)) {
                QORfree(data);
                // Clears the property right after freeing its array, so no later lookup can return
                // the dangling pointer.
                object->SetCustomFloatArrayProperty(key, nullptr, 0);
            }
        }
    }
}
