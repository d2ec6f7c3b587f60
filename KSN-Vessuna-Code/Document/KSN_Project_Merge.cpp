// Merging objects into one. Index:
//   [SECTION] The merge
//   [SECTION] Appending one object
//   [SECTION] One texture skin
#include "KSN_ObjectMerge.h"
#include "KSN_GeometryTests.h"

#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_SculptLayer.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORSort.h"
#include "QORString.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

namespace {

// Merges the participating objects of a project into one new object and can then lay all its
// materials out on one shared texture skin. The work runs in two passes over the same object list:
// the first adds up sizes, the merged mesh is allocated from them, and the second copies each
// object in at running offsets and then advances those offsets. The source objects must live until
// the second pass has finished, and are deleted only then. The skin step works on the finished
// mesh, giving each material a rectangle sized by its 3D extent and moving its texture coordinates
// there.
constexpr int kTooFewObjectsText = 956;   // "Please select at least two objects before merging."
constexpr int kConfirmMergeText = 957;
constexpr int kCannotBeUndoneText = 958;  // "\n\n(This cannot be undone)"
constexpr int kMergedObjectText = 1026;   // "Merged Object"
constexpr int kNewObjectText = 1027;      // "A new object named "%s" has been created."
constexpr int kCommandRefreshManagers = 432;
constexpr int kCommandRefreshAll = 10;

bool TakesPart(TKSN_Project* project, TKSN_Object* object)
{
    // The mesh is tested before its selection is read. Selection only decides whether an object
    // joins: one selected vertex is enough, and the second pass then copies the whole mesh, not
    // just the selected part.
    return object && object->Mesh && project->CanAffectObject(object) &&
           !object->GetCustomBooleanProperty("COMPLETELY_LOCKED") && object->Mesh->GetSelectedVertexCount() > 0;
}

// Whether a sculpt layer holds a displacement for the object: the merged
// mesh has other vertices and levels, so the merge cannot carry it over.
bool HoldsSculpt(TKSN_Object* object)
{
    bool holds = false;
    KSN_ForEachSculptLayerMap(object ? object->Mesh.get() : nullptr, [&](TKSN_SculptLayer*, TKSN_VertexMap* map) {
        const float* d = map->Data;
        // A map filled with zeros does not count, since dropping it loses nothing. The 64-bit
        // product keeps Count times Dim from overflowing an int.
        if (map->HasData() && std::any_of(d, d + int64_t(map->Count) * map->Dim, [](float v) { return v != 0.0f; }))
            holds = true;
    });
    return holds;
}

template <class F>
void ForEachObject(TKSN_Project* project, F&& visit)
{
    // The list belongs to this function and is freed on return, but the object pointers in it stay
    // usable, which the merge relies on when it stores them.
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> list(project->GetObjectList());
    for (TKSN_Object* object : *list) visit(object);
}

// The interface text with its "%s" replaced, so that a '%' in the name prints as it is.
std::string Substitute(const char* text, const std::string& value)
{
    std::string result = text ? text : "";
    const size_t at = result.find("%s");
    // Replaces the first "%s" only; a text without one comes back unchanged, and a null text gives
    // an empty string.
    if (at != std::string::npos) result.replace(at, 2, value);
    return result;
}

template <class TList>
void MakeNamesUnique(TList* list)
{
    // Copies the item pointers into a list of the type the naming function takes, so renaming acts
    // on the real items. A null list leaves nothing to rename.
    TQORNewStaticList<TQORThingy*> names(1);
    for (int i = 0; list && i < list->GetItemCount(); ++i) names.Add(list->GetItem(i));
    MakeListItemNamesUnique_QORThingy(&names);
}

} // namespace

// ============================================================================
// [SECTION] The merge
// ============================================================================

void TKSN_Project::MergeAllObjects(bool renameMaterials, bool renameGroups, bool oneGroupPerObject,
                                   bool oneMaterialPerObject, bool singleSkin)
{
    int taking = 0;
    // Each true result adds 1, so taking ends as the number of participating objects.
    ForEachObject(this, [&](TKSN_Object* object) { taking += TakesPart(this, object); });
    if (taking < 2) {
        OS.WarningMessage("%s", Lang.GetText(kTooFewObjectsText));
        return;
    }
    // A single skin moves the texture coordinates, so maps made for the old layout would no longer
    // fit; one new material per object does not take over the source materials' channels.
    const bool discardMaps = oneMaterialPerObject || singleSkin;
    TKSN_ObjectMerge merge(this, renameGroups, renameMaterials, oneGroupPerObject, oneMaterialPerObject, discardMaps);
    std::string question = Lang.GetText(kConfirmMergeText);
    if (discardMaps) question += "\n\n- All maps will be discarded.";
    bool sculpted = false;
    ForEachObject(this, [&](TKSN_Object* object) {
        if (TakesPart(this, object) && HoldsSculpt(object)) sculpted = true;
    });
    if (sculpted) question += "\n\n- The objects' sculpt on the sculpt layers will be discarded.";
    question += Lang.GetText(kCannotBeUndoneText);
    // Nothing in the project has been changed up to here, so answering no needs no clean-up.
    if (!OS.MessageYesNo("%s", question.c_str())) return;

    // Fills merge.ObjectList, which the later steps walk instead of testing participation again,
    // so that the totals and the copying cover the same objects.
    ForEachObject(this, [&](TKSN_Object* object) {
        if (TakesPart(this, object)) merge.ConsiderMeshPass1(object);
    });
    {
        // Must come before the second pass, which builds material and group names from the object
        // names: two objects with the same name would otherwise yield the same derived names.
        TQORNewStaticList<TKSN_Thingy*> names(1);
        for (TKSN_Object* object : merge.ObjectList) names.Add(object);
        MakeListItemNamesUnique(&names);
    }
    TKSN_Object* merged = merge.CreateMergedObject();
    for (TKSN_Object* object : merge.ObjectList) merge.ConsiderMeshPass2(object);

    TKSN_Mesh* mesh = merged->Mesh.get();
    MakeNamesUnique(mesh->Materials);
    MakeNamesUnique(mesh->Groups2);
    mesh->AfterRawBuild();
    mesh->RecalculateNormals(true);
    mesh->OnMapTopologyChanged();
    if (singleSkin) SingleSkinMesh(mesh);
    // The flags were kept beside the mesh during copying and are written after the build and skin
    // steps, so they override whatever those steps left in LayerFlags.
    for (int p = 0; p < mesh->polygonCount; ++p) mesh->Polygons[p].LayerFlags = merge.PolygonLayerFlags[size_t(p)];

    // Everything needed has been copied or moved out of the source objects by now. After this call
    // the pointers in merge.ObjectList must not be followed.
    TKSN_TreeGroup::Traverse(Objects, 0, DeleteAllObjects_OnVisit, &merge.ObjectList, false);
    {
        // Bindings that came from different objects can carry the same name.
        TQORNewStaticList<TQORThingy*> names(1);
        for (TQORMaterialMap* binding : *mesh->MaterialMaps) names.Add(binding);
        MakeListItemNamesUnique_QORThingy(&names);
    }
    Objects->AddItem(merged);
    SetCurrentObject(merged);
    QOREvents_PushEvent(kCommandRefreshManagers);

    merged->ResolveVertices(true);
    mesh->RecalculateNormals(false);
    mesh->SymmetryStarted = false;
    mesh->SelectedListsValid = false;
    InvalidateAffectedObjectsStencil();
    SetActiveSymmetryMapForMesh(mesh);

    merged->SetName("%s", Lang.GetText(kMergedObjectText));
    // The message is built from the stored name and passed through "%s", so a '%' in it is not
    // read as a format.
    OS.WarningMessage("%s", Substitute(Lang.GetText(kNewObjectText), merged->GetName()).c_str());
    // The merge cannot be undone, so neither stack may keep steps recorded while the deleted
    // objects still existed.
    EmptyUndoStack();
    EmptyRedoStack();
    SetupAfterLoad();
    QOREvents_PushEvent(kCommandRefreshAll);
}

// ============================================================================
// [SECTION] Appending one object
// ============================================================================

TKSN_ObjectMerge::TKSN_ObjectMerge(TKSN_Project* project, bool renameGroups, bool renameMaterials,
                                   bool oneGroupPerObject, bool oneMaterialPerObject, bool discardMaps)
    : RenameGroups(renameGroups), RenameMaterials(renameMaterials), OneGroupPerObject(oneGroupPerObject),
      OneMaterialPerObject(oneMaterialPerObject), DiscardMaps(discardMaps), Project(project), ObjectList(1)
{
}

void TKSN_ObjectMerge::ConsiderMeshPass1(TKSN_Object* object)
{
    // The vertex, texture vertex and polygon totals size the merged arrays, so a source mesh must
    // not change size between this pass and the second.
    TKSN_Mesh* source = object->Mesh.get();
    ObjectList.Add(object);
    VertexTotal += source->vertexCount;
    TVertexTotal += source->tVertexCount;
    PolygonTotal += source->polygonCount;
    GroupTotal += OneGroupPerObject ? 1 : source->Groups2->GetItemCount();
    MaterialTotal += OneMaterialPerObject ? 1 : source->Materials->GetItemCount();
    if (!DiscardMaps) MapTotal += source->MaterialMaps->Count();
}

TKSN_Object* TKSN_ObjectMerge::CreateMergedObject()
{
    auto* object = new TKSN_Object();
    object->Mesh.reset(new TKSN_Mesh(object));
    // Mesh is only a shortcut for the second pass; the new object owns the mesh, and the caller
    // receives the object.
    Mesh = object->Mesh.get();
    Mesh->Create(VertexTotal, TVertexTotal, VertexTotal, PolygonTotal);
    PolygonLayerFlags.assign(size_t(PolygonTotal), 0u);
    return object;
}

void TKSN_ObjectMerge::ConsiderMeshPass2(TKSN_Object* object)
{
    TKSN_Mesh* source = object->Mesh.get();
    const char* objectName = object->GetName();
    // The resolved positions become the base vertices of the merged mesh, so they have to be up to
    // date before the copy below.
    object->ResolveVertices(true);

    std::copy_n(source->resolvedVertices, 3 * size_t(source->vertexCount), Mesh->baseVertices + 3 * size_t(VertexOffset));
    std::copy_n(source->tVertices, 2 * size_t(source->tVertexCount), Mesh->tVertices + 2 * size_t(TVertexOffset));

    for (int i = 0; i < source->polygonCount; ++i) {
        PolygonLayerFlags[size_t(PolygonOffset + i)] = source->GetPolyLayerFlags(i);
        TQORPolygon& polygon = Mesh->Polygons[PolygonOffset + i];
        polygon.Copy(&source->Polygons[i]);
        // With one group or material per object, polygons that had none (-1) get the new one too.
        // Otherwise -1 stays and other indices shift: with MaterialIndex 3, material 1 becomes 4.
        // The result is stored in 16 bits, so indices must not exceed 32767.
        if (OneGroupPerObject) polygon.Group = int16_t(GroupIndex);
        else if (polygon.Group != -1) polygon.Group = int16_t(polygon.Group + GroupIndex);
        if (OneMaterialPerObject) polygon.Material = int16_t(MaterialIndex);
        else if (polygon.Material != -1) polygon.Material = int16_t(polygon.Material + MaterialIndex);
        for (int c = 0; polygon.Points && c < polygon.Count; ++c) {
            // Corners shift by the sizes of the objects already copied: after a first object with
            // 100 vertices, vertex 5 of the second becomes 105. A -1 means no index and must stay
            // -1.
            if (polygon.Points[c].V != -1) polygon.Points[c].V += VertexOffset;
            if (polygon.Points[c].VT != -1) polygon.Points[c].VT += TVertexOffset;
        }
    }

    // Names of copied materials and groups: the object's own with one item,
    // "Object-Item" with several, the item's when renaming is off.
    auto derivedName = [&](bool rename, int count, const char* itemName) {
        // An object "Arm" with the materials "Skin" and "Nail" gives "Arm-Skin" and "Arm-Nail";
        // with "Skin" alone it gives just "Arm".
        if (!rename) return std::string(itemName);
        if (count == 1) return std::string(objectName);
        return QORFormat("%s-%s", objectName, itemName);
    };

    int materials = 0;
    if (OneMaterialPerObject) {
        TQORMaterial* material = KSN_NewMaterial(objectName);
        material->MaterialIndex = MaterialIndex;
        Mesh->Materials->AddItem(material);
        materials = 1;
    } else {
        int count = 0;
        // Stops at the first entry that is not a material, so the copied ones are numbered without
        // gaps.
        while (count < source->Materials->GetItemCount() && KSN_MaterialFromThingy(source->Materials->GetItem(count)))
            ++count;
        for (int m = 0; m < count; ++m) {
            TQORMaterial* from = KSN_MaterialFromThingy(source->Materials->GetItem(m));
            auto* material = new TQORMaterial();
            material->Copy(from);
            material->SetName("%s", derivedName(RenameMaterials, count, from->GetName()).c_str());
            // The bindings are not carried over in this case, so the copied channels must not go
            // on referring to map IDs.
            if (DiscardMaps)
                for (TQORMaterialChannel* channel : material->ArbChannels) channel->SetMapID(0);
            // Has to match both the position in the merged list and the shift given to the
            // polygons above.
            material->MaterialIndex = MaterialIndex + m;
            Mesh->Materials->AddItem(material);
        }
        materials = count;
    }

    int groups = 0;
    if (OneGroupPerObject) {
        auto* group = new TQORGroup2();
        group->SetName("%s", objectName);
        group->Index = GroupIndex;
        Mesh->Groups2->AddItem(group);
        groups = 1;
    } else {
        int count = 0;
        while (count < source->Groups2->GetItemCount() && source->Groups2->GetItemAs(count)) ++count;
        for (int g = 0; g < count; ++g) {
            auto* group = new TQORGroup2();
            group->SetName("%s", derivedName(RenameGroups, count, source->Groups2->GetItemAs(g)->GetName()).c_str());
            group->Index = GroupIndex + g;
            Mesh->Groups2->AddItem(group);
        }
        groups = count;
    }

    int maps = 0;
    if (!DiscardMaps) {
        maps = source->MaterialMaps->Count();
        // The bindings are moved, not duplicated: the same pointers go into the merged list, and
        // the source list is emptied so that it no longer holds them when its object is deleted.
        for (TQORMaterialMap* binding : *source->MaterialMaps) Mesh->MaterialMaps->Add(binding);
        source->MaterialMaps->Clear();
    }

    // Advanced last, because all the copying above needs the offsets at which this object starts.
    VertexOffset += source->vertexCount;
    TVertexOffset += source->tVertexCount;
    PolygonOffset += source->polygonCount;
    MaterialIndex += materials;
    GroupIndex += groups;
    MapCount += maps;
}

// ============================================================================
// [SECTION] One texture skin
// ============================================================================

// The packing bins of the geometry tests, one per material, filled as:
// Index the material, TMin/TMax its UV bounds (third coordinate 0), SMin/SMax
// the 3D bounds of its polygons, Count the corners taken in, Area the surface
// of the 3D bounds, ScaleU/ScaleV its width and height in the shared square
// (ScaleU is the sort key), Weight its share of the square. The bins have no
// field for a position, so the placement keeps one beside them.
void SingleSkinMesh(TKSN_Mesh* mesh)
{
    const int materialCount = mesh->Materials->GetItemCount();
    if (materialCount <= 0) return;
    std::vector<TBin> bins(static_cast<size_t>(materialCount));
    for (int m = 0; m < materialCount; ++m) {
        TBin& bin = bins[size_t(m)];
        bin.Init();
        bin.Index = m;
        bin.TMin[2] = bin.TMax[2] = 0.0f;
        bin.ScaleU = bin.ScaleV = 0.0f;
    }
    // The last polygon loop rewrites coordinates in place once per corner, so a texture vertex
    // shared by two corners would be moved twice there.
    mesh->MakeTextureVerticesFree();

    for (int p = 0; p < mesh->polygonCount; ++p) {
        const TQORPolygon& polygon = mesh->Polygons[p];
        // Polygons without a valid material belong to no bin; the placement loop skips them by the
        // same test.
        if (polygon.Material < 0 || polygon.Material >= materialCount || !polygon.Points) continue;
        TBin& bin = bins[size_t(polygon.Material)];
        for (int c = 0; c < polygon.Count; ++c) {
            const int vt = polygon.Points[c].VT;
            if (vt >= 0 && vt < mesh->tVertexCount)
                for (int k = 0; k < 2; ++k) {
                    bin.TMin[k] = std::min(bin.TMin[k], mesh->tVertices[2 * vt + k]);
                    bin.TMax[k] = std::max(bin.TMax[k], mesh->tVertices[2 * vt + k]);
                }
            const int v = polygon.Points[c].V;
            if (v >= 0 && v < mesh->vertexCount) {
                for (int k = 0; k < 3; ++k) {
                    bin.SMin[k] = std::min(bin.SMin[k], mesh->resolvedVertices[3 * v + k]);
                    bin.SMax[k] = std::max(bin.SMax[k], mesh->resolvedVertices[3 * v + k]);
                }
                ++bin.Count;
            }
        }
    }

    float widest = 0.0f, shares = 0.0f;
    for (TBin& bin : bins) {
        if (bin.Count == 0 || bin.TMax[0] < bin.TMin[0]) continue;   // no corner, or no texture vertex
        const float dx = bin.SMax[0] - bin.SMin[0], dy = bin.SMax[1] - bin.SMin[1], dz = bin.SMax[2] - bin.SMin[2];
        // The square root of this area becomes the width, so width grows in line with object size:
        // a 1x1x1 box gives 6 and about 2.45, a 2x2x2 box 24 and about 4.90.
        bin.Area = 2.0f * (dx * dy + dy * dz + dz * dx);
        // Two percent of the U width is added on every side, in V as well, to keep neighbouring
        // regions apart. Bounds of 0 to 1 become -0.02 to 1.02.
        const float margin = 0.02f * (bin.TMax[0] - bin.TMin[0]);
        for (int k = 0; k < 2; ++k) {
            bin.TMin[k] -= margin;
            bin.TMax[k] += margin;
        }
        const float du = bin.TMax[0] - bin.TMin[0], dv = bin.TMax[1] - bin.TMin[1];
        bin.ScaleU = std::sqrt(std::max(bin.Area, 0.0f));
        // Keeps the proportions of the material's UV bounds; bounds without width get a square
        // region.
        bin.ScaleV = du > 1e-30f ? bin.ScaleU * (dv / du) : bin.ScaleU;
        bin.Weight = bin.ScaleU * bin.ScaleV;
        widest = std::max(widest, bin.ScaleU);
        shares += bin.Weight;
    }
    if (widest > 1e-30f && shares > 1e-30f) {
        // Scales the regions to a total area of 1. Two equal square regions of width 2.45 have
        // shares of 12, so each becomes about 0.707 wide with a Weight of 0.5.
        const float scale = 1.0f / std::sqrt(shares);
        for (TBin& bin : bins) {
            // A total area of 1 still allows one long side: a lone region four times as tall as
            // wide comes to 0.5 by 2, and its height is cut to 1.
            bin.ScaleU = std::clamp(bin.ScaleU * scale, 0.0f, 1.0f);
            bin.ScaleV = std::clamp(bin.ScaleV * scale, 0.0f, 1.0f);
            bin.Weight /= shares;
        }
    }

    // Widest first; then where each material's bin went.
    QORQuickSort(bins.data(), 0, materialCount - 1, CompareBins, SwapBins);
    // Sorting moved the bins, so polygons can no longer use their material number as a bin index.
    // If material 2 sorted first, binOfMaterial[2] is 0.
    std::vector<size_t> binOfMaterial(size_t(materialCount), 0);
    for (size_t k = 0; k < bins.size(); ++k) binOfMaterial[size_t(bins[k].Index)] = k;

    // Rows, widest first: each bin to the right of the one before while the
    // row has room (the widest bin sets the row length), else at the start of
    // a new row above the tallest bin of the last one. Regions never overlap;
    // the final rescale fits the whole into the unit square.
    std::vector<std::array<float, 2>> corner(bins.size(), {0.0f, 0.0f});   // lower left of each region
    const float rowLength = std::max(1.0f, bins.front().ScaleU);
    float x = 0.0f, y = 0.0f, rowHeight = 0.0f;
    for (size_t k = 0; k < bins.size(); ++k) {
        const TBin& bin = bins[k];
        // The first bin of a row is placed without a width check, and the small tolerance stops
        // rounding from breaking a row that fits exactly. In the example of two 0.707 regions, the
        // second would end at 1.414, so it starts a new row at y 0.707.
        if (x > 0.0f && x + bin.ScaleU > rowLength + 1e-6f) {
            y += rowHeight;
            x = 0.0f;
            rowHeight = 0.0f;
        }
        corner[k] = {x, y};
        x += bin.ScaleU;
        rowHeight = std::max(rowHeight, bin.ScaleV);
    }

    for (int p = 0; p < mesh->polygonCount; ++p) {
        const TQORPolygon& polygon = mesh->Polygons[p];
        if (polygon.Material < 0 || polygon.Material >= materialCount || !polygon.Points) continue;
        const size_t k = binOfMaterial[size_t(polygon.Material)];
        const TBin& bin = bins[k];
        const float du = bin.TMax[0] - bin.TMin[0], dv = bin.TMax[1] - bin.TMin[1];
        for (int c = 0; c < polygon.Count; ++c) {
            const int vt = polygon.Points[c].VT;
            if (vt < 0 || vt >= mesh->tVertexCount) continue;
            float* uv = mesh->tVertices + 2 * vt;
            // Maps the coordinate to 0..1 within the widened bounds, then scales and shifts it
            // into the region. With bounds -0.02 to 1.02, a U of 0 becomes 0.02 / 1.04, about
            // 0.019 of the region's width. An extent of zero maps to the region's lower or left
            // edge instead of dividing by zero.
            uv[0] = (du > 1e-30f ? (uv[0] - bin.TMin[0]) / du : 0.0f) * bin.ScaleU + corner[k][0];
            uv[1] = (dv > 1e-30f ? (uv[1] - bin.TMin[1]) / dv : 0.0f) * bin.ScaleV + corner[k][1];
        }
    }
    const float margin[2] = {0.01f, 0.01f};
    // Rows can stack past 1, as in the example, which is 1.414 high, so the layout is not final
    // until this call.
    mesh->NormalizeUVs(margin, false);
    mesh->OnVTsChanged();
}
