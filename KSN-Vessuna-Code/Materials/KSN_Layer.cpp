// Layer definitions, layer data, layer data sets and layer groups.
//
// [SECTION] Lookup helpers
// [SECTION] Layer definition
// [SECTION] Layer data
// [SECTION] Layer data set
// [SECTION] Layer group
// [SECTION] Map-layer group
#include "KSN_Layer.h"

#include "KSN_MapLayer.h"
#include "QORMaterialMapSource.h"
#include "QORString.h"

#include <cassert>
#include <cstring>

// [SECTION] Lookup helpers

namespace {

// The live object of that ID as class T, or null (ID 0, gone, other class).
template <class T>
T* ThingyAs(uint32_t ID)
{
    // The cast must be dynamic: the layer classes derive virtually from TKSN_Thingy, and
    // static_cast cannot go down from a virtual base.
    return ID ? dynamic_cast<T*>(__GetThingyFromID(ID)) : nullptr;
}

// Needs a non-null group; one without a parent is its own root. The result may be a plain tree
// group, so callers that need a layer group cast it.
TKSN_TreeGroup* TreeRoot(TKSN_TreeGroup* group)
{
    while (group->GetParent())
        group = group->GetParent();
    return group;
}

// Layer order: a group's items, then its child groups, each in list order.
// Only the group's own subtree is walked, never its following siblings.
void CollectLayers(TKSN_TreeGroup* group, std::vector<TKSN_LayerDefinition*>& out)
{
    for (TKSN_Thingy* item : *group->items)
        if (auto* layer = dynamic_cast<TKSN_LayerDefinition*>(item))
            out.push_back(layer);
    // With items A and B in the root, C in its first folder and D in its second, the result is A,
    // B, C, D.
    for (TKSN_TreeGroup* child = group->GetChild(); child; child = child->GetNext())
        CollectLayers(child, out);
}

} // namespace

// [SECTION] Layer definition

void TKSN_LayerDefinition::CopySettings(TKSN_LayerDefinition* other)
{
    assert(other && "CopySettings needs the layer to copy from");
    // Copied directly instead of through SetStrength, which would clamp against this layer's old
    // limits. The limits come along in the next two lines, so the value keeps the range it had in
    // other.
    strength = other->strength;
    minStrength = other->minStrength;
    maxStrength = other->maxStrength;
    currentBlendType = other->currentBlendType;
    locked = other->locked;
    hidden = other->hidden;
    // The "%s" keeps a percent sign in a layer name from being read as a format.
    SetName("%s", other->GetName());
}

void TKSN_LayerDefinition::Lock()
{
    locked = true;
    hidden = false;
}

void TKSN_LayerDefinition::Unlock()
{
    locked = false;
}

void TKSN_LayerDefinition::Hide()
{
    hidden = true;
    locked = false;
}

void TKSN_LayerDefinition::Unhide()
{
    // The lock that Hide cleared does not come back: a layer locked, hidden and then unhidden ends
    // up visible and unlocked.
    hidden = false;
}

void TKSN_LayerDefinition::GetBlendTypeName(int /*type*/, char* out) const
{
    std::strcpy(out, "undef");
}

void TKSN_LayerDefinition::GetCurrentBlendTypeName(char* out) const
{
    GetBlendTypeName(currentBlendType, out);
}

void TKSN_LayerDefinition::GetBlendTypeNameShort(int /*type*/, char* out) const
{
    std::strcpy(out, "undef");
}

void TKSN_LayerDefinition::GetCurrentBlendTypeNameShort(char* out) const
{
    GetBlendTypeNameShort(currentBlendType, out);
}

void TKSN_LayerDefinition::SetStrength(float s)
{
    // With limits 0 and 1, 1.5 gives 1 and -0.2 gives 0. A NaN fails this test and also fails >=,
    // so the negated test below catches it, where a plain s < minStrength would let it through.
    if (s > maxStrength)
        strength = maxStrength;
    else if (!(s >= minStrength))   // a NaN from a file must not poison the blend
        strength = minStrength;
    else
        strength = s;
}

void TKSN_LayerDefinition::AddLayerDataSet(uint32_t setID)
{
    // Records the definition's side only; the set's raw data is untouched. Adding the same set
    // twice leaves one entry.
    dataSets[setID] = setID;
}

void TKSN_LayerDefinition::AddLayerDataForSet(TKSN_LayerDataSet* set, TKSN_LayerData* data)
{
    // A null set is recorded as ID 0. With null data the set is still registered here, but its raw
    // data gets no entry.
    const uint32_t setID = set ? set->GetID() : 0;
    if (data)
        data->ownerID = setID;
    dataSets[setID] = setID;
    if (!data)
        return;
    if (set)
        set->rawData[GetID()] = data->GetID();
    data->definitionID = GetID();
}

void TKSN_LayerDefinition::RemoveLayerDataSet(uint32_t setID)
{
    auto it = dataSets.find(setID);
    if (it == dataSets.end())
        return;
    auto* set = ThingyAs<TKSN_LayerDataSet>(it->second);
    if (!set)
        return;
    // The set drops its side first, finding the data by this definition's ID; the entry here goes
    // last.
    set->DeleteLayerData(GetID());
    dataSets.erase(it);
}

void TKSN_LayerDefinition::GetLayerDataSetIterators(TKSN_LayerIDIterator& begin, TKSN_LayerIDIterator& end) const
{
    begin = dataSets.begin();
    end = dataSets.end();
}

// [SECTION] Layer data

void TKSN_LayerData::SetOwner(TKSN_Thingy* owner)
{
    ownerID = owner ? owner->GetID() : 0;
}

// [SECTION] Layer data set

TKSN_LayerDataSet::~TKSN_LayerDataSet()
{
    // Taken out first: a data object may look at this set while it goes.
    TKSN_LayerIDMap entries;
    entries.swap(rawData);
    orderedData.clear();
    for (const auto& [definitionID, dataID] : entries) {
        // A set may be listed as its own layer data; deleting it here would enter this destructor
        // a second time.
        if (dataID == GetID())
            continue;
        // Looked up again each time: two entries may name one object.
        if (auto* data = ThingyAs<TKSN_Thingy>(dataID))
            delete data;
    }
}

void TKSN_LayerDataSet::SetLayerTopGroup(TKSN_LayerGroup* group)
{
    topLayerGroup = group ? group->GetID() : 0;
}

TKSN_LayerDefinition* TKSN_LayerDataSet::GetCurrentLayerDefinition()
{
    auto* group = ThingyAs<TKSN_LayerGroup>(topLayerGroup);
    if (!group)
        return nullptr;
    TKSN_LayerGroup* root = group->GetRootLayerGroup();
    if (!root)
        return nullptr;
    if (auto* current = ThingyAs<TKSN_LayerDefinition>(root->GetCurrentLayerID()))
        return current;
    TKSN_LayerDefinition* first = root->GetFirstLayer();
    // The fallback is stored at the root, so this getter can change the group, and later calls
    // return the same layer until another is chosen or it is deleted.
    if (first)
        root->SetCurrentLayer(first);
    return first;
}

uint32_t TKSN_LayerDataSet::GetCurrentLayerDataID()
{
    TKSN_LayerDefinition* definition = GetCurrentLayerDefinition();
    if (!definition)
        return 0;
    // Looked up with find, since operator[] would insert an entry with data ID 0 for a layer this
    // set does not carry.
    auto it = rawData.find(definition->GetID());
    return it == rawData.end() ? 0 : it->second;
}

void TKSN_LayerDataSet::CleanLayers()
{
    for (auto it = rawData.begin(); it != rawData.end();) {
        if (ThingyAs<TKSN_LayerDefinition>(it->first)) {
            ++it;
            continue;
        }
        // Read before the erase, which destroys the entry. The entry goes before the object, so
        // the set no longer names the data while it is being deleted.
        const uint32_t dataID = it->second;
        it = rawData.erase(it);
        if (dataID == GetID())
            continue;
        if (auto* data = ThingyAs<TKSN_LayerData>(dataID))
            delete data;
    }
    orderedData.clear();
}

void TKSN_LayerDataSet::DeleteLayerData(uint32_t definitionID)
{
    auto it = rawData.find(definitionID);
    if (it == rawData.end())
        return;
    const uint32_t dataID = it->second;
    rawData.erase(it);
    // The ordered view may still name the deleted data; the next SortDataInOrder fills it again.
    orderedData.clear();
    if (dataID == GetID())
        return;
    if (auto* data = ThingyAs<TKSN_LayerData>(dataID))
        delete data;
}

void TKSN_LayerDataSet::SortDataInOrder()
{
    // This also empties orderedData, which the loop below relies on. Otherwise a layer moved from
    // index 3 to index 1 would be listed under both.
    CleanLayers();
    for (const auto& [definitionID, dataID] : rawData) {
        auto* data = ThingyAs<TKSN_LayerData>(dataID);
        if (!data)
            continue;
        auto* definition = ThingyAs<TKSN_LayerDefinition>(data->GetDefinitionID());
        if (!definition)
            continue;
        // Raw data runs in ascending definition ID, so if definitions 7 and 9 both have index 2,
        // the data of 9 overwrites that of 7.
        orderedData[definition->GetDisplayIndex()] = dataID;
    }
}

void TKSN_LayerDataSet::GetRawLayerDataIterators(TKSN_LayerIDIterator& begin, TKSN_LayerIDIterator& end) const
{
    begin = rawData.begin();
    end = rawData.end();
}

void TKSN_LayerDataSet::GetOrderedLayerDataIterators(TKSN_LayerOrderIterator& begin, TKSN_LayerOrderIterator& end)
{
    // Each call rebuilds the view, so iterators from an earlier call are no longer valid.
    SortDataInOrder();
    begin = orderedData.begin();
    end = orderedData.end();
}

// [SECTION] Layer group

TKSN_LayerGroup* TKSN_LayerGroup::GetRootLayerGroup()
{
    return dynamic_cast<TKSN_LayerGroup*>(TreeRoot(this));
}

TKSN_LayerDefinition* TKSN_LayerGroup::CreateNewLayer()
{
    TKSN_LayerDefinition* d = CreateNewLayerRaw();
    if (!d)
        return nullptr;
    if (TKSN_LayerGroup* root = GetRootLayerGroup())
        d->ownerGroup = root->GetID();
    // Must come before NumberLayers, which finds layers by walking the tree.
    AddItem(d);
    // Existing layers can shift too: with A and B in the root and C in a folder, adding D to the
    // root moves C from index 2 to 3.
    NumberLayers();
    return d;
}

void TKSN_LayerGroup::SetCurrentLayer(TKSN_LayerDefinition* d)
{
    if (TKSN_LayerGroup* root = GetRootLayerGroup())
        root->currentLayer = d ? d->GetID() : 0;
}

std::vector<TKSN_LayerDefinition*> TKSN_LayerGroup::GetAllLayers()
{
    std::vector<TKSN_LayerDefinition*> layers;
    // Starts at the root even when called on a sub-folder, and works when the root is not a layer
    // group.
    CollectLayers(TreeRoot(this), layers);
    return layers;
}

TKSN_LayerDefinition* TKSN_LayerGroup::GetFirstLayer()
{
    std::vector<TKSN_LayerDefinition*> layers = GetAllLayers();
    return layers.empty() ? nullptr : layers.front();
}

TKSN_LayerDefinition* TKSN_LayerGroup::FindLayerByName(const char* name)
{
    if (!name)
        return nullptr;
    for (TKSN_LayerDefinition* layer : GetAllLayers())
        if (QORstrcmpi(layer->GetName(), name) == 0)
            return layer;
    return nullptr;
}

void TKSN_LayerGroup::NumberLayers()
{
    int32_t index = 0;
    for (TKSN_LayerDefinition* layer : GetAllLayers())
        layer->SetDisplayIndex(index++);
}

// [SECTION] Map-layer group

TKSN_LayerDefinition* TKSN_MapLayerGroup::CreateNewLayerRaw()
{
    return new TKSN_MapLayer;
}

TKSN_LayerDefinition* TKSN_MapLayerGroup::CreateNewLayer()
{
    // The new layer is already in the tree when this returns, so a count of 1 below means it is
    // the only one.
    TKSN_LayerDefinition* d = TKSN_LayerGroup::CreateNewLayer();
    // Only the first layer of the whole tree: a sub-folder's first layer must
    // not take the maps' composite over once more.
    if (d && GetAllLayers().size() == 1)
        if (auto* layer = dynamic_cast<TKSN_MapLayer*>(d))
            QORMaterialMapSource_TakeOverFirstLayer(layer);
    return d;
}

bool TKSN_MapLayerGroup::LoadFromStream_Text_ConsiderCommand(FILE* file, char* key, char* value)
{
    TKSN_LayerGroup::LoadFromStream_Text_ConsiderCommand(file, key, value);
    // Layers read from a file also pass through CreateNewLayer, so they are numbered, and the
    // first one in the tree triggers the takeover, before their own block is read.
    if (QORstrcmpi(key, "mapLayer") == 0)
        if (TKSN_LayerDefinition* layer = CreateNewLayer())
            layer->LoadFromStream_Text(file);
    return true;
}

bool TKSN_MapLayerGroup::LoadSubGroup(FILE* file, char* /*key*/, char* value)
{
    auto* group = new TKSN_MapLayerGroup;
    group->SetName("%s", value);
    // Linked before it reads, so the tree owns it even if reading throws.
    LinkChild(group);
    // Being linked also matters to the layers read here: in an unlinked group they would get this
    // folder as owner and numbering would start again at 0.
    group->LoadFromStream_Text(file);
    return true;
}

void TKSN_MapLayerGroup::InvalidateAllLayers()
{
    // Covers the whole tree even when called on a sub-folder; layers of other kinds are skipped.
    for (TKSN_LayerDefinition* layer : GetAllLayers())
        if (auto* mapLayer = dynamic_cast<TKSN_MapLayer*>(layer))
            mapLayer->InvalidateResolvedMaps();
}
