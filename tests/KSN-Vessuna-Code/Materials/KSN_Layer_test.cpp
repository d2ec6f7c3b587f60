// Layer definitions, layer data sets and layer groups: lock and hide, strength
// limits, the four-way link of layer data, dropping dead data, layer order
// (sub-folders included), the current layer and the "mapLayers" block.
#include "KSN_Layer.h"
#include "KSN_MapLayer.h"
#include "QORMaterialMapSource.h"

#include "QORTextBlock.h"
#include "KsnTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// The layer trees are union-group folders of map layers.
static_assert(std::is_base_of_v<TKSN_UnionGroup<TKSN_MapLayer>, TKSN_LayerGroup>);

namespace {

// Layer data that tells when it is destroyed.
struct TProbeData : TKSN_LayerData {
    // The counter belongs to the test and must outlive the data. Data made without one is
    // destroyed silently.
    explicit TProbeData(int* deaths = nullptr) : deaths(deaths) {}
    ~TProbeData() override
    {
        if (deaths)
            ++*deaths;
    }
    int* deaths;
};

struct TProbeSet : TKSN_LayerDataSet {};

// A plain layer group that makes map layers, so that no map hook is involved.
struct TPlainGroup : TKSN_LayerGroup {
    // Hands back a bare new layer. AddLayer goes through CreateNewLayer, whose result already has
    // its place in the tree.
    TKSN_LayerDefinition* CreateNewLayerRaw() override { return new TKSN_MapLayer; }
};

TKSN_LayerDefinition* AddLayer(TKSN_LayerGroup* group, const char* name)
{
    TKSN_LayerDefinition* layer = group->CreateNewLayer();
    // SetName takes a format string, so the name is passed as an argument and a percent sign in it
    // stays plain text.
    layer->SetName("%s", name);
    return layer;
}

// The group type is a parameter so that a folder is of the same kind as its tree: TPlainGroup in
// the data set tests, TKSN_MapLayerGroup for maps.
template <class Group>
Group* AddFolder(TKSN_LayerGroup* parent, const char* name)
{
    auto* folder = new Group;
    folder->SetName("%s", name);
    // From here on the folder is part of the parent's tree. The tests keep only a plain pointer to
    // it and never delete it.
    parent->LinkChild(folder);
    return folder;
}

// The layer names of a set's ordered data, bottom layer first.
std::vector<std::string> OrderedNames(TKSN_LayerDataSet& set)
{
    // Goes from the ordered entry to the data by ID, and from the data to its layer by the
    // definition ID. The casts are not checked, so each entry must still have a living definition.
    std::vector<std::string> names;
    TKSN_LayerOrderIterator begin, end;
    // More than a read: asking for the ordered data also makes the set drop data whose layer is
    // gone, so calling this changes what CountRaw returns afterwards.
    set.GetOrderedLayerDataIterators(begin, end);
    for (auto it = begin; it != end; ++it) {
        auto* data = dynamic_cast<TKSN_LayerData*>(__GetThingyFromID(it->second));
        auto* definition = dynamic_cast<TKSN_LayerDefinition*>(__GetThingyFromID(data->GetDefinitionID()));
        names.push_back(definition->GetName());
    }
    return names;
}

// Counts the raw list, which does not clean up first. That makes it fit to show entries whose
// definition has already been deleted.
int CountRaw(const TKSN_LayerDataSet& set)
{
    TKSN_LayerIDIterator begin, end;
    set.GetRawLayerDataIterators(begin, end);
    return int(std::distance(begin, end));
}

// A stand-in project map list of real map sources; restored afterwards.
struct TProjectMaps {
    // Static because the hook below captures nothing and can reach the list no other way. It holds
    // plain pointers; the maps stay owned by the test.
    static inline std::vector<TQORMaterialMapSource*> maps;
    TProjectMaps()
    {
        // Each test starts with an empty list and fills in only the maps it wants the project to
        // have.
        maps.clear();
        QORMaterialMapSource_ProjectHooks.GetMapList = [](std::vector<TQORMaterialMapSource*>& out) { out = maps; };
    }
    ~TProjectMaps()
    {
        maps.clear();
        // Puts default hooks back, so a later test does not see this list.
        QORMaterialMapSource_ProjectHooks = {};
    }
};

// A white 8 x 8 map.
std::unique_ptr<TQORMaterialMapSource> NewMap()
{
    // Heap-made so that a test can hold several maps and hand out stable pointers to them.
    auto map = std::make_unique<TQORMaterialMapSource>();
    float white[3] = {1, 1, 1};
    map->Initialize(8, 8, white);
    return map;
}

} // namespace

TEST(LayerDefinition, LockAndHideExcludeEachOther)
{
    // The operation is a pointer to member, so a single loop can drive all four methods. Locked
    // and hidden never both hold, which is why no row starts with both set.
    struct Case {
        const char* what;
        bool lockedBefore, hiddenBefore;
        void (TKSN_LayerDefinition::*op)();
        bool lockedAfter, hiddenAfter;
    };
    const Case cases[] = {
        {"Lock on a hidden layer shows it", false, true, &TKSN_LayerDefinition::Lock, true, false},
        {"Hide on a locked layer unlocks it", true, false, &TKSN_LayerDefinition::Hide, false, true},
        {"Unlock leaves hidden alone", true, false, &TKSN_LayerDefinition::Unlock, false, false},
        {"Unhide leaves locked alone", true, false, &TKSN_LayerDefinition::Unhide, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TKSN_LayerDefinition d;
        // The starting state is reached through Lock and Hide themselves, as a caller would do it.
        if (c.lockedBefore)
            d.Lock();
        if (c.hiddenBefore)
            d.Hide();
        (d.*c.op)();
        EXPECT_EQ(d.IsLocked(), c.lockedAfter);
        EXPECT_EQ(d.IsHidden(), c.hiddenAfter);
    }
}

TEST(LayerDefinition, StrengthStaysWithinItsLimits)
{
    // Values beyond either end are held at 1 and 0, infinity included. NaN is neither above nor
    // below a limit and has its own rule: it becomes 0.
    const struct { float in, out; } cases[] = {
        {2.0f, 1.0f}, {-1.0f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f},
        {std::numeric_limits<float>::infinity(), 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        TKSN_LayerDefinition d;
        d.SetStrength(c.in);
        // An exact comparison is fine here, as 0, 0.25 and 1 have exact float forms.
        EXPECT_EQ(d.GetStrength(), c.out);
    }
}

TEST(LayerDefinition, CopySettingsTakesEverythingButLinksAndOrder)
{
    // The source gets a value other than the default for each setting checked, and the target
    // stays fresh apart from its order index.
    TKSN_MapLayer from, to;
    from.SetName("Freckles");
    from.SetStrength(0.5f);
    from.SetCurrentBlendType(7);
    from.Hide();
    // The number need not name a living set, since the definition only records it. It is there to
    // show that the link is not copied.
    from.AddLayerDataSet(1234);
    // Set before the copy, so that a copied order index would overwrite the 3 and show.
    to.SetDisplayIndex(3);

    to.CopySettings(&from);

    // Holds the blend type's name and its closing zero; "Dodge" needs 6 of the 16 bytes.
    char name[16];
    to.GetCurrentBlendTypeName(name);
    EXPECT_STREQ(to.GetName(), "Freckles");
    EXPECT_EQ(to.GetStrength(), 0.5f);
    EXPECT_STREQ(name, "Dodge");
    EXPECT_TRUE(to.IsHidden());
    EXPECT_EQ(to.GetDisplayIndex(), 3);
    TKSN_LayerIDIterator begin, end;
    to.GetLayerDataSetIterators(begin, end);
    // The target's list stays empty although the source has one entry. A copied layer starts
    // without data in any set.
    EXPECT_EQ(begin, end);
}

TEST(LayerDataSet, LinkingRemovingAndDestroyingKeepOwnershipStraight)
{
    int deaths = 0;
    TKSN_LayerDefinition d;
    // Held by pointer so the set can be destroyed halfway through, while the definition lives on.
    auto set = std::make_unique<TProbeSet>();
    // Handed over to the set when linked. The test must not delete it, and may use the pointer
    // only while deaths is still 0.
    auto* data = new TProbeData(&deaths);
    d.AddLayerDataForSet(set.get(), data);

    // The four-way link.
    EXPECT_EQ(data->GetOwnerID(), set->GetID());
    EXPECT_EQ(data->GetDefinitionID(), d.GetID());
    TKSN_LayerIDIterator begin, end;
    set->GetRawLayerDataIterators(begin, end);
    // ASSERT, because the lines after it read through begin, which an empty list does not allow.
    ASSERT_EQ(std::distance(begin, end), 1);
    // The set's raw list pairs a definition's ID with the ID of the data for that layer.
    EXPECT_EQ(begin->first, d.GetID());
    EXPECT_EQ(begin->second, data->GetID());
    d.GetLayerDataSetIterators(begin, end);
    ASSERT_EQ(std::distance(begin, end), 1);
    // The definition's list is keyed the other way round, by the ID of the set.
    EXPECT_EQ(begin->first, set->GetID());

    // An ID that names no set stays recorded and deletes nothing.
    TKSN_LayerDefinition notASet;
    // The ID is a real one but belongs to a definition. Both calls must get past the failed match
    // without touching it, and the entry remains, which makes two with the set's own.
    d.AddLayerDataSet(notASet.GetID());
    d.RemoveLayerDataSet(notASet.GetID());
    d.GetLayerDataSetIterators(begin, end);
    EXPECT_EQ(std::distance(begin, end), 2);

    // Detaching the set deletes its data for the layer.
    d.RemoveLayerDataSet(set->GetID());
    // The set is still alive here, so this death comes from the detaching alone.
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(CountRaw(*set), 0);

    // A set deletes the data it still holds when it goes.
    d.AddLayerDataForSet(set.get(), new TProbeData(&deaths));
    // The data was linked again just before, so destroying the set has exactly one item to delete.
    set.reset();
    EXPECT_EQ(deaths, 2);
}

TEST(LayerDataSet, DataOfADeletedDefinitionGoesAtTheNextClean)
{
    int deaths = 0;
    TProbeSet set;
    // On the heap so that it can go before the set does. The second definition stays as a check
    // that the cleaning takes no data of living layers.
    auto* gone = new TKSN_LayerDefinition;
    TKSN_LayerDefinition kept;
    gone->AddLayerDataForSet(&set, new TProbeData(&deaths));
    kept.AddLayerDataForSet(&set, new TProbeData(&deaths));

    // Deleting a definition does not reach into the sets. They find out later, when the ID no
    // longer leads to an object.
    delete gone;
    EXPECT_EQ(CountRaw(set), 2);   // still listed until the set cleans up
    EXPECT_EQ(deaths, 0);

    TKSN_LayerOrderIterator begin, end;
    // Asking for the ordered data is what sets off the cleaning, so the counts before and after
    // this line differ.
    set.GetOrderedLayerDataIterators(begin, end);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(CountRaw(set), 1);
    EXPECT_EQ(std::distance(begin, end), 1);
}

TEST(LayerDataSet, OrderedDataRunsBottomUpAlsoThroughSubFolders)
{
    // Declared before the set, so the layers outlive the set and its data.
    TPlainGroup top;
    // Made out of layer order on purpose: folder layers first.
    auto* folder = AddFolder<TPlainGroup>(&top, "Folder");
    TKSN_LayerDefinition* inFolder = AddLayer(folder, "InFolder");
    auto* deeper = AddFolder<TPlainGroup>(folder, "Deeper");
    TKSN_LayerDefinition* deepest = AddLayer(deeper, "Deepest");
    // Added after both folder layers and still due index 0. The order comes from the place in the
    // tree, not from the time of creation.
    TKSN_LayerDefinition* bottom = AddLayer(&top, "Bottom");
    TKSN_LayerDefinition* middle = AddLayer(&top, "Middle");

    // Root items keep their list positions; folder layers follow, all distinct.
    EXPECT_EQ(bottom->GetDisplayIndex(), 0);
    EXPECT_EQ(middle->GetDisplayIndex(), 1);
    EXPECT_EQ(inFolder->GetDisplayIndex(), 2);
    EXPECT_EQ(deepest->GetDisplayIndex(), 3);
    // The owner is the root, although the layer sits two folders down.
    EXPECT_EQ(deepest->GetOwnerGroupID(), top.GetID());

    TProbeSet set;
    // Linked in neither tree order nor its reverse, so the expected list can only come from
    // sorting by index.
    for (TKSN_LayerDefinition* d : {deepest, middle, inFolder, bottom})
        d->AddLayerDataForSet(&set, new TProbeData);
    EXPECT_EQ(OrderedNames(set), (std::vector<std::string>{"Bottom", "Middle", "InFolder", "Deepest"}));

    // A shared order index keeps only the data of the larger definition ID.
    middle->SetDisplayIndex(bottom->GetDisplayIndex());
    // Middle now shares index 0 with Bottom, so one of four names drops out. Display indices must
    // be distinct for all data to appear.
    EXPECT_EQ(OrderedNames(set), (std::vector<std::string>{"Middle", "InFolder", "Deepest"}));
}

TEST(LayerDataSet, CurrentLayerComesFromTheRootGroup)
{
    TPlainGroup top;
    auto* folder = AddFolder<TPlainGroup>(&top, "Folder");
    TProbeSet set;
    // ID 0 stands for no object, so callers can ask before a group is set.
    EXPECT_EQ(set.GetCurrentLayerDataID(), 0u);   // no layer group yet

    // The set is given the folder on purpose. The checks on top show that the current layer is
    // still looked up and kept at the root.
    set.SetLayerTopGroup(folder);
    EXPECT_EQ(set.GetCurrentLayerDefinition(), nullptr);   // empty tree
    EXPECT_EQ(top.GetCurrentLayerID(), 0u);

    // With layers only in a folder, the tree's first layer becomes current.
    TKSN_LayerDefinition* a = AddLayer(folder, "A");
    TKSN_LayerDefinition* b = AddLayer(folder, "B");
    EXPECT_EQ(set.GetCurrentLayerDefinition(), a);
    EXPECT_EQ(top.GetCurrentLayerID(), a->GetID());

    // Set through a folder, kept at the root.
    folder->SetCurrentLayer(b);
    EXPECT_EQ(top.GetCurrentLayerID(), b->GetID());
    // The folder keeps nothing itself, so there is one current layer for the whole tree.
    EXPECT_EQ(folder->GetCurrentLayerID(), 0u);
    auto* data = new TProbeData;
    b->AddLayerDataForSet(&set, data);
    EXPECT_EQ(set.GetCurrentLayerDataID(), data->GetID());

    // A current layer that is gone falls back to the first layer.
    folder->items->Remove(b);
    delete b;
    EXPECT_EQ(set.GetCurrentLayerDefinition(), a);
    // The current layer and its data are separate questions: a is current, yet nothing was linked
    // to this set for it.
    EXPECT_EQ(set.GetCurrentLayerDataID(), 0u);   // the set has no data for a
}

TEST(MapLayerGroup, ReadsNestedBlocksAndTakesOverMapsOnlyForTheFirstLayer)
{
    TProjectMaps project;
    auto map = NewMap();
    // The one map the project hook will report, and so the one whose picture can be taken over by
    // the first layer.
    TProjectMaps::maps = {map.get()};
    // Nesting is by braces, each opened under a keyword and a name. A layer uses mapLayer, a
    // folder uses group, and the root block uses the keyword set on the group below.
    const std::string block =
        "mapLayers\t\n"
        "{\n"
        "\tHidden\t0\n"
        "\n"
        "\tmapLayer\tBase\n"
        "\t{\n"
        "\t\tName\tBase\n"
        "\t\tReadOnly\t0\n"
        "\t\tCollapsed\t1\n"
        "\t\tBlendType\t0\n"
        "\t\tIsBase\t1\n"
        "\t\tStrength\t1.00000000\n"
        "\t}\n"
        "\tgroup\tDetails\n"
        "\t{\n"
        "\t\tName\tDetails\n"
        "\t\tReadOnly\t0\n"
        "\t\tCollapsed\t1\n"
        "\t\tHidden\t0\n"
        "\n"
        "\t\tmapLayer\tDirt\n"
        "\t\t{\n"
        "\t\t\tName\tDirt\n"
        "\t\t\tReadOnly\t0\n"
        "\t\t\tCollapsed\t1\n"
        "\t\t\tBlendType\t3\n"
        "\t\t\tIsBase\t0\n"
        "\t\t\tStrength\t0.50000000\n"
        "\t\t}\n"
        "\t}\n"
        "}\n";
    TTempFile in(block);
    TKSN_MapLayerGroup top;
    // Set before loading and again on the second tree, so that both read and write the block under
    // the same root keyword.
    top.typeKeyword = "mapLayers";
    top.LoadFromStream_Text(in.f);

    // Only Base counts. Folders are children of the group and not entries in items.
    ASSERT_EQ(top.items->Count(), 1);
    auto* details = dynamic_cast<TKSN_MapLayerGroup*>(top.GetChild());
    ASSERT_NE(details, nullptr);
    EXPECT_STREQ(details->GetName(), "Details");
    ASSERT_EQ(details->items->Count(), 1);
    auto* dirt = dynamic_cast<TKSN_MapLayer*>((*details->items)[0]);
    ASSERT_NE(dirt, nullptr);
    EXPECT_STREQ(dirt->GetName(), "Dirt");
    EXPECT_EQ(dirt->GetCurrentBlendType(), 3);
    EXPECT_EQ(dirt->GetOwnerGroupID(), top.GetID());
    // Base has 0 and Dirt 1, so numbering runs on into the folder instead of starting again.
    EXPECT_EQ(dirt->GetDisplayIndex(), 1);

    // The folder's first layer is not the tree's first: no second take-over.
    EXPECT_NE(map->GetMapLayer(dynamic_cast<TKSN_LayerDefinition*>((*top.items)[0]), false), nullptr);
    // With false the call only looks data up. Passing true would create it and spoil the check.
    EXPECT_EQ(map->GetMapLayer(dirt, false), nullptr);
    // The search reaches into folders and ignores case: "dirt" finds "Dirt".
    EXPECT_EQ(top.FindLayerByName("dirt"), dirt);

    // Written back, the block reads the same.
    TTempFile out;
    top.SaveToStream_Text(out.f, true);
    // Position 0 means the output starts with this text, rather than just containing it.
    EXPECT_EQ(out.All().find("mapLayers\t\n{\n\tHidden\t0\n"), 0u);
    TKSN_MapLayerGroup again;
    again.typeKeyword = "mapLayers";
    // Writing left the file position at the end, so without this the second tree would have
    // nothing to read.
    std::rewind(out.f);
    again.LoadFromStream_Text(out.f);
    TTempFile out2;
    again.SaveToStream_Text(out2.f, true);
    // Both trees are alive at once as separate objects with separate IDs, so the ID lines are left
    // out and all other lines must match.
    auto withoutIDs = [](std::string text) {
        std::string kept, line;
        for (size_t start = 0, end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            line = text.substr(start, end - start);
            // Lines that are empty or hold only tabs are kept by the first test. It has to come
            // first, as compare would throw when given the npos that such a line yields.
            if (line.find_first_not_of('\t') == std::string::npos || line.compare(line.find_first_not_of('\t'), 3, "ID\t") != 0)
                kept += line + "\n";
        }
        return kept;
    };
    EXPECT_EQ(withoutIDs(out2.All()), withoutIDs(out.All()));
}

TEST(MapLayerGroup, InvalidateAllLayersReachesLayersInFolders)
{
    // The project list stays empty here, so layers added below find no map to take over, and the
    // maps hold only the data made on purpose.
    TProjectMaps project;
    TKSN_MapLayerGroup top;
    auto* folder = AddFolder<TKSN_MapLayerGroup>(&top, "Folder");
    TKSN_LayerDefinition* rootLayer = AddLayer(&top, "Root");
    TKSN_LayerDefinition* folderLayer = AddLayer(folder, "InFolder");
    auto mapA = NewMap(), mapB = NewMap(), untouched = NewMap();
    // True creates the missing data. This map gets data for the root layer and the next one for
    // the folder layer, while the third stays without.
    mapA->GetMapLayer(rootLayer, true);
    mapB->GetMapLayer(folderLayer, true);
    for (TQORMaterialMapSource* map : {mapA.get(), mapB.get(), untouched.get()}) {
        map->SetLayerTopGroup(&top);
        // Brings each map up to date, so stale blocks seen later can only come from the
        // invalidation.
        map->ResolveLayers(false);
        ASSERT_TRUE(map->GetStaleBlocks().empty());
    }

    // Called on the folder, yet the map of the root's layer goes stale too: the call covers the
    // whole tree, not just the part below.
    folder->InvalidateAllLayers();
    // The number of blocks does not follow the map's size: these maps have only 64 pixels.
    EXPECT_EQ(mapA->GetStaleBlocks().size(), 4096u);
    EXPECT_EQ(mapB->GetStaleBlocks().size(), 4096u);
    EXPECT_TRUE(untouched->GetStaleBlocks().empty()) << "a map without data for the layers";
}
