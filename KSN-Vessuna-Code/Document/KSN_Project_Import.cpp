// Importing objects and morphs from OBJ files, building sub-division levels,
// and exporting objects. Index:
//   [SECTION] Hooks
//   [SECTION] Importing objects
//   [SECTION] Import options
//   [SECTION] Placing read items in a tree
//   [SECTION] Importing morphs
//   [SECTION] Sub-division levels
//   [SECTION] Exporting objects
#include "KSN_Project.h"

#include "KSN_PolygonLayer.h"
#include "KSN_Mesh.h"
#include "KSN_Morph.h"
#include "KSN_Object.h"
#include "KSN_Project_Import.h"
#include "KSN_SculptLayer.h"
#include "KSN_Undo.h"
#include "OS.h"
#include "QORLanguage.h"
#include "QORMatrix.h"
#include "QORString.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kNoCurrentObjectText = 259;    // "Please choose (or import) an object before proceeding."
constexpr int kImportingMorphTargetText = 555;   // "Importing Morph Target"
constexpr int kAllPolygonsLockedText = 761;
constexpr int kAllPolygonsHiddenText = 762;

TKSN_ProjectFileHooks FileHooks;

std::string FileNamePart(const char* path, bool removeExtension)
{
    std::vector<char> name(std::strlen(path) + 1, '\0');
    GetShortNameFromFileName(name.data(), path, removeExtension);
    return name.data();
}

} // namespace

// ============================================================================
// [SECTION] Hooks
// ============================================================================

void KSN_SetProjectFileHooks(const TKSN_ProjectFileHooks& hooks) { FileHooks = hooks; }
const TKSN_ProjectFileHooks& KSN_GetProjectFileHooks() { return FileHooks; }

// ============================================================================
// [SECTION] Importing objects
// ============================================================================

namespace {

// LoadObject's work. The reader has the mesh finish its raw build (normals,
// bounds, edges and the other derived data), so nothing of it is repeated
// here. weldFollows: the import welds next, which changes the topology and
// rebuilds the edges, so the raw build leaves them out.
bool LoadObjectMesh(const char* path, TKSN_Object* object, bool ignoreInternalNames, bool weldFollows)
{
    if (!path || !object) return false;
    object->Mesh.reset(new TKSN_Mesh(object));
    TKSN_Mesh* mesh = object->Mesh.get();
    mesh->NextRawBuildLeavesEdges = weldFollows;
    const bool read = FileHooks.LoadObjData && FileHooks.LoadObjData(path, mesh, !ignoreInternalNames);
    mesh->NextRawBuildLeavesEdges = false;
    if (!read) return false;
    object->FileName = path;
    KSN_ProjectImportApp_AddSearchPathFromFileName(path);
    object->SetName("%s", FileNamePart(path, false).c_str());
    return true;
}

// Keeps what the import knows of the new mesh's normals to the import's own
// steps: the edits that follow it do not clear it.
class TKnownNormalsScope {
public:
    explicit TKnownNormalsScope(TKSN_Mesh* mesh) : Mesh(mesh) {}
    ~TKnownNormalsScope() { Mesh->KnownNormals = TKSN_Mesh::TKnownNormals::None; }
    TKnownNormalsScope(const TKnownNormalsScope&) = delete;
    TKnownNormalsScope& operator=(const TKnownNormalsScope&) = delete;

private:
    TKSN_Mesh* Mesh;
};

// No polygon carries the scratch mark an octree build sets and clears.
bool NoPolygonMarked(const TKSN_Mesh& mesh)
{
    for (int p = 0; p < mesh.polygonCount; ++p)
        if (mesh.PolygonFlags[p] & QORPoly_Custom) return false;
    return true;
}

} // namespace

bool TKSN_Project::ImportObject(const char* path)
{
    auto object = std::make_unique<TKSN_Object>();
    // SetupMeshAfterImport welds the new object (it becomes current first).
    const bool weldFollows = WeldOnImport && FileHooks.QuickWeld3;
    if (!LoadObjectMesh(path, object.get(), !UseInternalNameforGroups, weldFollows)) return false;
    TKSN_Object* added = object.release();
    Objects->AddItem(added);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    added->SetInitialPos(origin);
    // Becoming current is a shape change, which builds a missing octree; the
    // set-up after the load discards it unused. Its one lasting trace, the
    // polygon marks, is rewritten by the weld's neighbour walk on every
    // polygon with a corner; the others (no corner) keep their marks, which
    // the build would clear, so the build is left out only when no polygon
    // carries one.
    TKSN_Mesh* mesh = added->Mesh.get();
    TKnownNormalsScope knownNormals(mesh);
    // The raw build's last normal pass (over the visible polygons) took the
    // file's positions; becoming current resolves them again and keeps that
    // pass when the resolve gives back every byte.
    mesh->KnownNormals = TKSN_Mesh::TKnownNormals::Visible;
    mesh->ShapeChangesLeaveMissingOctree = weldFollows && NoPolygonMarked(*mesh);
    SetCurrentObject(added);
    mesh->ShapeChangesLeaveMissingOctree = false;
    // With no polygon hidden the raw build's pass went over every element.
    if (mesh->KnownNormals == TKSN_Mesh::TKnownNormals::Visible && mesh->AreVisibleListsValid() &&
        mesh->visiblePolygonCount == mesh->polygonCount)
        mesh->KnownNormals = TKSN_Mesh::TKnownNormals::All;
    // Nothing since the raw build changed which polygons use which vertex,
    // and the set-up after the load clears the weld's neighbour table unread.
    mesh->NextWeldFollowsImport = weldFollows;
    SetupMeshAfterImport(false);
    mesh->NextWeldFollowsImport = false;
    // Its last shape step is a resolve followed by a pass over every element;
    // the set-up after the load edits no shape, so its passes over this mesh
    // (after the hidden layers, after each resolve) would write the same bytes.
    if (GetCurrentObject() == added) mesh->KnownNormals = TKSN_Mesh::TKnownNormals::All;
    SetupAfterLoad();
    return true;
}

bool TKSN_Project::LoadObject(const char* path, TKSN_Object* object, bool ignoreInternalNames)
{
    return LoadObjectMesh(path, object, ignoreInternalNames, false);
}

// ============================================================================
// [SECTION] Import options
// ============================================================================

namespace {

void FlipNormals(TQORPolyMesh* mesh)
{
    for (int p = 0; p < mesh->polygonCount; ++p) {
        TQORPolygon& polygon = mesh->Polygons[p];
        // Corner 0 stays; the others run backwards: (a, b, c, d) becomes (a, d, c, b).
        if (polygon.Points && polygon.Count > 2)
            for (int lo = 1, hi = polygon.Count - 1; lo < hi; ++lo, --hi) std::swap(polygon.Points[lo], polygon.Points[hi]);
    }
}

} // namespace

void TKSN_Project::SetupMeshAfterImport(bool keepGeometry)
{
    TKSN_Object* object = GetCurrentObject();
    if (!object) {
        CurrentObjectID = 0;
        return;
    }
    TKSN_Mesh* mesh = object->Mesh.get();
    if (!mesh) return;

    mesh->SetActiveUVWs(CurrentViewportIndex);
    if (TKSN_Layer* all = PolygonLayers[0]) {
        if (all->IsHidden())
            OS.WarningMessage("%s", Lang.GetText(kAllPolygonsHiddenText));
        else if (all->Locked)
            OS.WarningMessage("%s", Lang.GetText(kAllPolygonsLockedText));
    }

    if (!keepGeometry) {
        for (int t = 0; t < mesh->tVertexCount; ++t) {
            if (FlipUVsHorizontallyOnImport) mesh->tVertices[2 * t] = 1.0f - mesh->tVertices[2 * t];
            if (FlipUVsVerticallyOnImport) mesh->tVertices[2 * t + 1] = 1.0f - mesh->tVertices[2 * t + 1];
        }
        if (FlipNormalsOnImport) FlipNormals(mesh);
    }

    mesh->ImportMapsAfterImportObject();

    // The bounds as the file left them: the weld moves nothing.
    float lo[3], hi[3];
    Points_Bounds(mesh->baseVertices, mesh->vertexCount, lo, hi);

    // The normal flip and the weld change which corners make the polygons.
    const bool weld = WeldOnImport && FileHooks.QuickWeld3;
    if (weld || (!keepGeometry && FlipNormalsOnImport)) mesh->KnownNormals = TKSN_Mesh::TKnownNormals::None;
    if (weld) FileHooks.QuickWeld3(mesh, std::pow(10.0f, -WeldThreshold));

    if (!keepGeometry) {
        if (CenterOnImport) {
            // Halves first: lo + hi of coordinates near the float limit is
            // infinity. In double the move is exact, and no vertex lies
            // further from the centre than half the box, which a float holds.
            const double centre[3] = {lo[0] * 0.5 + hi[0] * 0.5, lo[1] * 0.5 + hi[1] * 0.5, lo[2] * 0.5 + hi[2] * 0.5};
            for (int i = 0; i < mesh->vertexCount; ++i)
                for (int c = 0; c < 3; ++c) {
                    float& v = mesh->baseVertices[3 * i + c];
                    v = float(double(v) - centre[c]);
                }
        }
        if (ScaleOnImport)
            for (int i = 0; i < 3 * mesh->vertexCount; ++i) mesh->baseVertices[i] *= ScaleFactor;
    }

    // Known normals (an import whose options changed no position and no
    // polygon) are what this pass would write again.
    object->ResolveVertices(true);
    mesh->RecalculateNormalsUnlessKnown(false);
    // Symmetry is worked out again for the new shape.
    mesh->SymmetryStarted = false;
    InvalidateAffectedObjectsStencil();
    SetActiveSymmetryMapForMesh(mesh);
}

// ============================================================================
// [SECTION] Placing read items in a tree
// ============================================================================

namespace {

// Where item goes among items from index from on: after every name that
// sorts before it or equals it.
int SortedPlace(TKSN_ThingyList& items, const TKSN_Thingy* item, int from)
{
    int at = from;
    while (at < items.Count() && !(items[at] && QORstrcmpi(items[at]->GetName(), item->GetName()) > 0)) ++at;
    return at;
}

} // namespace

void KSN_InsertWhereTheTreeSortsIt(TKSN_TreeGroup& tree, TKSN_Thingy* item)
{
    assert(item && "KSN_InsertWhereTheTreeSortsIt needs an item");
    if (!tree.items) tree.items = std::make_unique<TKSN_ThingyList>();
    tree.items->Insert(SortedPlace(*tree.items, item, 0), item);
}

void KSN_MoveReadIntoTree(TKSN_TreeGroup& read, TKSN_TreeGroup& tree)
{
    SortTreeGroupsByNames(&read, true, true);
    if (!tree.items) tree.items = std::make_unique<TKSN_ThingyList>();
    TKSN_ThingyList& items = *tree.items;
    // The read items are sorted: each goes after the one before it.
    int at = 0;
    for (TKSN_Thingy* item : *read.items) {
        at = SortedPlace(items, item, at);
        items.Insert(at++, item);
    }
    read.items->Clear();
    TKSN_TreeGroup* next = tree.GetChild();
    while (TKSN_TreeGroup* group = read.GetChild()) {
        group->Unlink();
        while (next && QORstrcmpi(next->GetName(), group->GetName()) <= 0) next = next->GetNext();
        if (next)
            next->LinkPrev(group);
        else
            tree.LinkChild(group);
    }
}

// ============================================================================
// [SECTION] Importing morphs
// ============================================================================

namespace {

// A morph target's positions in the object's own space. An object exported
// from here is written as it is placed (moved, turned, scaled), while its
// source file holds it unplaced: of the two readings, the one that lies
// nearer the object's own shape is the file's, so a placed object exported
// and read back as a target does not take its placement a second time.
std::vector<float> MorphTargetInObjectSpace(TKSN_Mesh& mesh, const float* positions)
{
    const size_t n = size_t(mesh.vertexCount);
    std::vector<float> target(positions, positions + 3 * n);
    if (mesh.TotalMatrixIsIdentity) return target;
    const float* m = mesh.InverseTotalMatrix;
    std::vector<float> unplaced(3 * n);
    double asGiven = 0.0, asPlaced = 0.0;
    for (size_t v = 0; v < n; ++v) {
        const float* p = positions + 3 * v;
        for (int c = 0; c < 3; ++c) {
            const float q = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
            unplaced[3 * v + size_t(c)] = q;
            const double base = mesh.baseVertices[3 * v + size_t(c)];
            asGiven += (double(p[c]) - base) * (double(p[c]) - base);
            asPlaced += (double(q) - base) * (double(q) - base);
        }
    }
    return asPlaced < asGiven ? unplaced : target;
}

} // namespace

TKSN_Morph* TKSN_Project::ImportMorph(const char* path)
{
    TKSN_Object* object = GetCurrentObject();
    TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    if (!mesh) {
        if (!object) CurrentObjectID = 0;
        OS.WarningMessage("%s", Lang.GetText(kNoCurrentObjectText));
        return nullptr;
    }
    if (!path) return nullptr;

    auto imported = std::make_unique<TKSN_Mesh>(nullptr);
    if (!FileHooks.LoadObjData || !FileHooks.LoadObjData(path, imported.get(), true)) {
        OS.ErrorMessage("Error importing the OBJ file %s", path);
        return nullptr;
    }
    if (imported->vertexCount != mesh->vertexCount) {
        OS.ErrorMessage("Cannot import this object as a morph target since it has a differet number of vertices as "
                        "the current object (%d, should be %d)",
                        imported->vertexCount, mesh->vertexCount);
        return nullptr;
    }

    // Into the tree only once it has its name: it goes where the Manager's
    // refresh keeps it, so the shape summed now is summed again after it.
    std::unique_ptr<TKSN_Morph> made(mesh->CreateMorph(nullptr));
    TKSN_Morph* morph = made.get();
    morph->Expand();
    if (float* deltas = morph->GetPointerToExpandedArray()) {
        const std::vector<float> target = MorphTargetInObjectSpace(*mesh, imported->baseVertices);
        for (int i = 0; i < 3 * mesh->vertexCount; ++i) deltas[i] = target[size_t(i)] - mesh->baseVertices[i];
    }
    // A second morph of the same name in this mesh would share the first
    // one's union, and so its row in the Manager: it gets a number instead.
    std::vector<std::string> taken;
    {
        std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(mesh->GetMorphList());
        for (int i = 0; i < morphs->Count(); ++i) taken.emplace_back((*morphs)[i]->GetName());
    }
    morph->SetName("%s", KSN_BracketNumberedName(FileNamePart(path, true).c_str(), taken).c_str());
    KSN_InsertWhereTheTreeSortsIt(*mesh->MorphTree, made.release());
    KSN_SetupUndoForMorphCreation({morph->GetID()}, Lang.GetText(kImportingMorphTargetText), true);
    OnShapeChanged(true, true);
    return morph;
}

// ============================================================================
// [SECTION] Sub-division levels
// ============================================================================

TKSN_SubDMesh* TKSN_Project::CreateSubD(TKSN_Mesh* mesh, int level, bool leanAndMean, bool dynamic)
{
    if (!mesh || level < 0) return nullptr;
    auto subD = std::make_unique<TKSN_SubDMesh>();
    if (level == 0) {
        subD->CreateFromMesh(mesh);
    } else {
        TKSN_SubDMesh* below = mesh->GetSubD(level - 1);
        if (!below) return nullptr;
        if (dynamic) {
            if (!subD->DynamicSubdivide(below, mesh->TargetMaxSubDPolygonCount)) return nullptr;
        } else {
            subD->Subdivide(below);
        }
    }
    subD->SetLeanAndMean(leanAndMean);
    // The levels read their sculpt deltas through the mesh's layer data set,
    // which finds the current sculpt layer from this group.
    if (mesh->LayerDataSet) mesh->LayerDataSet->SetLayerTopGroup(SculptLayers);
    if (!subD->IsOctreeValid()) subD->BuildOctree();

    const std::string key = QORFormat("SUBD_LEVEL_%d", level);
    // The level built before under this number would otherwise be lost, still allocated.
    delete mesh->GetSubD(level);
    TKSN_SubDMesh* result = subD.release();
    mesh->SetCustomPointerProperty(key.c_str(), result);
    // The mesh deletes its levels up to this number when it goes.
    if (level > mesh->ActualMaxSubDLevel) mesh->ActualMaxSubDLevel = level;
    return result;
}

// ============================================================================
// [SECTION] Exporting objects
// ============================================================================

void TKSN_Project::ExportObject(TKSN_Object* object, const char* path)
{
    if (!object || !object->Mesh || !path) return;
    object->Mesh->UpdateWeldedVertices();
    if (FileHooks.ExportObjectFile)
        FileHooks.ExportObjectFile(object->Mesh.get(), path, ExportVerticesOnly, ExportGroups,
                                   UseInternalNameforGroups);
}

void TKSN_Project::ExportGroupsAsSeparateObjects(TKSN_Object* object, const char* path)
{
    if (!object || !object->Mesh || !path) return;
    if (!FileHooks.ExportGroupsAsSeparateObjects) return;
    const int written =
        FileHooks.ExportGroupsAsSeparateObjects(object->Mesh.get(), path, ExportVerticesOnly, ExportChangedGroups);
    // With only changed groups asked for, an object nobody has reshaped
    // gives no file at all; the user waiting for them must learn why.
    if (written == 0 && ExportChangedGroups)
        OS.WarningMessage("No group of \"%s\" has changed, so no group file was written. Turn off \"Export "
                          "changed groups only\" to write every group.",
                          object->GetName());
}
