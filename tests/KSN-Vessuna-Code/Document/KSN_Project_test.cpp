// The project document: a new project's contents, the list accessors, object
// removal, the tree helpers (search, sort, paths), the decision which objects
// an action applies to, and the current object and viewport.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KSN_Layer.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Project_AppSupport.h"
#include "KSN_SculptLayer.h"
#include "KSN_PolygonLayer.h"
#include "KSN_Project.h"
#include "KSN_Tool.h"
#include "KSN_Union.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORVirtualMemory.h"
#include "KsnTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Records every box and panel text; answers boxes from a script.
struct TDialogs : TOSDialogProvider {
    // Static because the recording lambda in SetUp captures nothing and has no fixture pointer to
    // write through. The list therefore outlives each test, and SetUp has to empty it.
    static inline std::vector<std::string> Panel;
    std::vector<std::string> Boxes;
    // Consumed from the front, one answer per box, so a test lists its answers in the order the
    // boxes open.
    std::vector<TOSBoxAnswer> Answers;
    TOSBoxAnswer ShowBox(TOSBoxKind, const char*, const char* text, bool) override
    {
        Boxes.push_back(text);
        // A box beyond the script is still recorded in Boxes and gets Closed, so an unexpected
        // question shows up in the count instead of waiting for input.
        if (Answers.empty()) return TOSBoxAnswer::Closed;
        TOSBoxAnswer a = Answers.front();
        Answers.erase(Answers.begin());
        return a;
    }
    // The remaining dialogs report that nothing was chosen and leave their output arguments
    // untouched.
    bool PickColour(unsigned char*) override { return false; }
    bool SelectFile(const TOSFileDialogRequest&, std::string&) override { return false; }
    bool SetClipboardText(const std::string&) override { return false; }
    bool GetClipboardText(std::string&) override { return false; }
};

// A main folder with the default brush shape, a HOME of its own, recording
// dialogs, and a new project as `Project`.
class ProjectFixture : public ::testing::Test {
protected:
    fs::path Root;
    TDialogs Dialogs;
    TTestMainFolder Main;

    void SetUp() override
    {
        // The folder must exist before the project is made further down: the TKSN_Project
        // constructor ends the program when the default brush shape is missing.
        Main.Open("ksn_doc_");
        Root = Main.Root;
        OS.SetDialogProvider(&Dialogs);
        TDialogs::Panel.clear();
        // Warnings and prints go to the same list, so a test sees them in the order they were
        // issued but cannot tell one kind from the other.
        auto record = [](char* text) { TDialogs::Panel.push_back(text); };
        OS.AssignOnWarningMessage(record);
        OS.AssignOnPrintMessage(record);
        // OS is global and keeps this text from one test to the next, so it is reset together with
        // Panel.
        OS.LastMessageText.clear();
        QOREvents_Clean();
        QORVirtualMemory_Initialize();
        // Made last, once the folder, the dialogs, the event queue and the virtual memory are all
        // ready for the constructor.
        Project = new TKSN_Project();
    }

    void TearDown() override
    {
        // The project goes first, while the application object, the virtual memory and the dialogs
        // it may use are still in place.
        delete Project;
        Project = nullptr;
        // A failed ASSERT leaves the test body before its own reset line. Clearing the tool here
        // keeps the application from holding a pointer to a tool that lived on that test's stack.
        KSN_TestApp_SetCurrentTool(nullptr);
        KSN_TestApp_Delete();
        QORVirtualMemory_Cleanup();
        QOREvents_Clean();
        // The callbacks and the dialog provider are detached because OS outlives this fixture, and
        // Dialogs is a member that is about to be destroyed.
        OS.AssignOnWarningMessage(nullptr);
        OS.AssignOnPrintMessage(nullptr);
        OS.SetDialogProvider(nullptr);
        Main.Close();
    }

    // A new object in group (the top object group when null), with a
    // one-triangle mesh unless withMesh is false.
    TKSN_Object* AddObject(const char* name, bool withMesh = true, TKSN_TreeGroup* group = nullptr)
    {
        auto* object = new TKSN_Object();
        // The name is passed as an argument to "%s", so a percent sign in it would not be read as
        // a format.
        object->SetName("%s", name);
        if (withMesh) {
            // The mesh is told its object on construction; the mesh list test later goes back
            // through GetOwnerObject to read the name.
            object->Mesh.reset(new TKSN_Mesh(object));
            object->Mesh->Create(3, 0, 3, 1);
        }
        (group ? group : Project->Objects)->AddItem(object);
        // The tree holds the object from here on. The returned pointer is for inspection and goes
        // stale once the object is deleted or its group is emptied.
        return object;
    }

    // Sub-groups hang on a chain of children and siblings, apart from the items list. A group
    // added here does not change the parent's item count.
    static TKSN_TreeGroup* AddGroup(TKSN_TreeGroup* parent, const char* name)
    {
        auto* group = new TKSN_TreeGroup();
        group->SetName("%s", name);
        parent->LinkChild(group);
        return group;
    }

    // Adds a plain thingy, which is neither an object nor a layer, so tests can check that code
    // looking for objects passes it over.
    static TKSN_Thingy* AddItem(TKSN_TreeGroup* group, const char* name)
    {
        auto* item = new TKSN_Thingy();
        item->SetName("%s", name);
        group->AddItem(item);
        return item;
    }

    // Reads the group's own items in list order, without going into sub-groups. A thingy entered
    // twice appears twice.
    static std::vector<std::string> ItemNames(TKSN_TreeGroup* group)
    {
        std::vector<std::string> names;
        for (TKSN_Thingy* item : *group->items) names.push_back(item->GetName());
        return names;
    }

    // Takes over the list returned by GetObjectList and deletes it after copying the names; the
    // objects themselves stay in the tree. The caller must not use the list afterwards.
    static std::vector<std::string> ObjectNames(TQORNewStaticList<TKSN_Object*>* list)
    {
        std::vector<std::string> names;
        for (TKSN_Object* object : *list) names.push_back(object->GetName());
        delete list;
        return names;
    }
};

// ---------------------------------------------------------------------------
// Construction and lists
// ---------------------------------------------------------------------------

TEST_F(ProjectFixture, NewProjectHasEmptyTreesAndThe32Layers)
{
    EXPECT_STREQ(Project->Objects->GetName(), "Objects");
    EXPECT_STREQ(Project->Objects->GetGroupPath(), "objects");
    EXPECT_FALSE(Project->Objects->collapsed);
    EXPECT_FALSE(Project->MorphUnions->collapsed) << "the Manager lists the morphs of an opened project";
    EXPECT_FALSE(Project->SelectionUnions->collapsed);
    EXPECT_EQ(Project->Objects->items->Count(), 0);
    EXPECT_EQ(Project->Objects->GetChild(), nullptr);
    EXPECT_STREQ(Project->Maps->GetName(), "Maps");
    EXPECT_EQ(Project->Maps->items->Count(), 0);
    EXPECT_EQ(Project->MorphUnions->items->Count(), 0);
    EXPECT_EQ(Project->SelectionUnions->items->Count(), 0);
    EXPECT_STREQ(Project->MorphUnions->GetName(), "Morphs");
    EXPECT_STREQ(Project->SelectionUnions->GetName(), "Selections");
    EXPECT_STREQ(Project->MapLayers->GetName(), "*Map Layers");
    EXPECT_STREQ(Project->SculptLayers->GetName(), "*Sculpt Layers");
    EXPECT_EQ(Project->GetObjectCount(), 0);
    // An ID of 0 means that there is no current object.
    EXPECT_EQ(Project->GetCurrentObjectID(), 0u);
    EXPECT_EQ(Project->GetCurrentViewportIndex(), 0);

    // Slots 0, 30 and 31 are built in and enabled from the start. Slots 1 to 29 start disabled
    // under a numbered name, so slot 5 is "Layer 5".
    for (int slot = 0; slot < KSN_POLYGON_LAYER_COUNT; ++slot) {
        SCOPED_TRACE(slot);
        TKSN_Layer* layer = Project->PolygonLayers[slot];
        // ASSERT rather than EXPECT, because the lines below dereference the layer.
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->Index, slot);
        if (slot == 0 || slot >= 30) {
            EXPECT_TRUE(layer->IsEnabled());
            EXPECT_TRUE(layer->IsBuiltIn);
        } else {
            EXPECT_FALSE(layer->IsEnabled());
            EXPECT_FALSE(layer->IsBuiltIn);
            EXPECT_EQ(layer->GetName(), "Layer " + std::to_string(slot));
        }
    }
    EXPECT_STREQ(Project->PolygonLayers[0]->GetName(), "All Polygons");
    EXPECT_STREQ(Project->PolygonLayers[30]->GetName(), "Hidden Layer");
    EXPECT_STREQ(Project->PolygonLayers[31]->GetName(), "Locked Layer");
    // Hiding is a bit in DisplayFlags while locking is a member of its own, so the two built-in
    // layers are checked in different ways. Slot 30 hides without locking.
    EXPECT_TRUE(Project->PolygonLayers[30]->DisplayFlags & TKSN_Layer::Hidden);
    EXPECT_TRUE(Project->PolygonLayers[31]->Locked);
    EXPECT_FALSE(Project->PolygonLayers[30]->Locked);
    const float* green = Project->PolygonLayers[2]->Color;
    EXPECT_FLOAT_EQ(green[0], 0.5f);
    EXPECT_FLOAT_EQ(green[1], 1.0f);
    EXPECT_FLOAT_EQ(green[2], 0.5f);
    EXPECT_FLOAT_EQ(Project->PolygonLayers[8]->Color[2], 0.8f) << "layers past 7 keep the default colour";
}

TEST_F(ProjectFixture, MissingDefaultBrushShapeEndsTheProgramWithAFailure)
{
    // The fixture's own project has already been built with the shape in place, so the removal
    // affects just the second construction below.
    fs::remove(Root / "main" / "BrushShapes" / "01-Simple" / "Simple-0001.png");
    // A fresh run of this program, not a plain fork: the fork would copy locks
    // that the fixture's worker threads held at that moment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so its exit does not end this test run. In the
    // threadsafe style the child starts the test again, going through SetUp and the removal itself
    // before it gets here. The empty pattern accepts any error output.
    EXPECT_EXIT({ new TKSN_Project(); }, ::testing::ExitedWithCode(1), "");
}

// The title's skipping concerns the mesh list: GetObjectList and GetObjectCount do include objects
// without a mesh.
TEST_F(ProjectFixture, ListsFollowTheTreeInPreOrderAndSkipObjectsWithoutMesh)
{
    AddObject("a");
    TKSN_TreeGroup* heads = AddGroup(Project->Objects, "Heads");
    AddObject("c", true, heads);
    AddObject("camera-like", false);
    AddObject("b");
    // A thingy that is no TKSN_Object; both lists and the count must leave it out.
    AddItem(Project->Objects, "not an object");

    // A group's own items come before those of its sub-groups. "c" was added second but sits in
    // Heads, so it is listed after "b".
    EXPECT_EQ(ObjectNames(Project->GetObjectList()), (std::vector<std::string>{"a", "camera-like", "b", "c"}));
    EXPECT_EQ(Project->GetObjectCount(), 4);
    // The caller owns the returned list, hence the unique_ptr; the meshes in it still belong to
    // their objects.
    std::unique_ptr<TQORNewStaticList<TKSN_Mesh*>> meshes(Project->GetMeshList());
    // Four objects less the one without a mesh gives three. ASSERT guards the access to index 2
    // below.
    ASSERT_EQ(meshes->Count(), 3);
    EXPECT_STREQ((*meshes)[2]->GetOwnerObject()->GetName(), "c");

    // A new object goes to the end of the top group and has no mesh until the caller supplies one.
    TKSN_Object* created = Project->CreateNewObject();
    EXPECT_STREQ(created->GetName(), "New Object");
    EXPECT_EQ(created->Mesh, nullptr);
    EXPECT_EQ(Project->Objects->items->Last(), created);
}

TEST_F(ProjectFixture, RemoveAndDeleteThingies)
{
    TKSN_TreeGroup* group = AddGroup(Project->Objects, "G");
    AddItem(group, "first");
    // Entered at positions 1 and 3, which gives the group five entries for four thingies.
    TKSN_Thingy* twice = AddItem(group, "twice");
    AddItem(group, "middle");
    group->AddItem(twice);
    AddItem(group, "last");

    // A null thingy is accepted and removes nothing.
    Project->RemoveThingyFromTree(Project->Objects, nullptr);
    EXPECT_EQ(group->items->Count(), 5);
    // The search starts at the top group and has to reach the sub-group, where it must take out
    // both entries. One left behind would dangle after the delete below.
    Project->RemoveThingyFromTree(Project->Objects, twice);
    EXPECT_EQ(ItemNames(group), (std::vector<std::string>{"first", "middle", "last"}));
    delete twice;   // removing never deletes

    // With both entries of "twice" gone, index 1 is "middle".
    TKSN_Thingy* middle = (*group->items)[1];
    EXPECT_TRUE(Project->DeleteThingy(Project->Objects, middle));
    EXPECT_EQ(ItemNames(group), (std::vector<std::string>{"first", "last"}));
    // This thingy lives on the stack and is in no group. DeleteThingy must find a thingy in the
    // tree before freeing it; deleting this one would be an invalid free.
    TKSN_Thingy stranger;
    EXPECT_FALSE(Project->DeleteThingy(Project->Objects, &stranger)) << "nothing deleted is no success";
    EXPECT_FALSE(Project->DeleteThingy(Project->Objects, nullptr));
}

TEST_F(ProjectFixture, MergeVisitorDeletesOnlyTheMergedObjects)
{
    TKSN_Thingy* other = AddItem(Project->Objects, "camera");
    TKSN_Object* merged = AddObject("merged");
    TKSN_Object* kept = AddObject("kept");
    // Copied now because the visitor deletes the object, after which the pointer may no longer be
    // read.
    const uint32_t mergedID = merged->GetID();
    TQORNewStaticList<TKSN_Object*> mergeList;
    mergeList.Add(merged);

    // The visitor is a static function without access to the test, so the merge list travels as
    // the traversal's user pointer. It deletes items while the list that holds them is being
    // walked, so the neighbours on both sides of "merged" are checked afterwards.
    TKSN_TreeGroup::Traverse(Project->Objects, 0, TKSN_Project::DeleteAllObjects_OnVisit, &mergeList, false);

    ASSERT_EQ(Project->Objects->items->Count(), 2);
    EXPECT_EQ((*Project->Objects->items)[0], other);
    EXPECT_EQ((*Project->Objects->items)[1], kept);
    // The lookup by ID shows that the object was destroyed and not merely taken out of its group.
    EXPECT_EQ(__GetThingyFromID(mergedID), nullptr);
}

// ---------------------------------------------------------------------------
// Tree helpers
// ---------------------------------------------------------------------------

TEST_F(ProjectFixture, SortingIsCaseInsensitiveAndStable)
{
    // After serves twice: the same names are added as items and as sub-groups, and both must end
    // in this order. Names that differ only in case count as equal and keep their order of entry,
    // so "arm", "Arm", "a" becomes "a", "arm", "Arm".
    struct Case {
        std::vector<const char*> Before;
        std::vector<std::string> After;
    } cases[] = {
        {{"body2", "Body", "arm"}, {"arm", "Body", "body2"}},
        {{"Arm", "arm"}, {"Arm", "arm"}},
        {{"arm", "Arm", "a"}, {"a", "arm", "Arm"}},
    };
    for (const Case& c : cases) {
        TKSN_TopTreeGroup root;
        // The names are put one level below the root, so the sort has to descend to reach them.
        TKSN_TreeGroup* child = AddGroup(&root, "child");
        for (const char* name : c.Before) {
            AddItem(child, name);
            AddGroup(child, name);
        }
        SortTreeGroupsByNames(&root, true, true);
        EXPECT_EQ(ItemNames(child), c.After);
        std::vector<std::string> groups;
        // Sub-groups are read along the sibling chain, which the sort must relink without losing
        // one.
        for (TKSN_TreeGroup* g = child->GetChild(); g; g = g->GetNext()) groups.push_back(g->GetName());
        EXPECT_EQ(groups, c.After);
    }
}

// A path lists the enclosing groups from the root down, each followed by a colon. An item's path
// leaves out its own name, while a group's path includes the group itself.
TEST_F(ProjectFixture, GroupPathsNameEveryEnclosingGroupWhole)
{
    TKSN_TopTreeGroup root;
    root.SetName("%s", "Morphs");
    TKSN_TreeGroup* face = AddGroup(&root, "Face");
    TKSN_Thingy* smile = AddItem(face, "Smile");
    TKSN_Thingy* direct = AddItem(&root, "Direct");
    // With this name the deepest path is 12 + 999 + 1 = 1012 characters, and it must come through
    // uncut.
    const std::string longName(999, 'n');
    TKSN_TreeGroup* deep = AddGroup(face, longName.c_str());
    TKSN_Thingy* inDeep = AddItem(deep, "x");

    // Paths are stored in the thingies by this call, so it has to run after the tree is complete.
    SetGroupPaths(&root);

    EXPECT_STREQ(smile->GetGroupPath(), "Morphs:Face:");
    EXPECT_STREQ(direct->GetGroupPath(), "Morphs:");
    EXPECT_STREQ(face->GetGroupPath(), "Morphs:Face:");
    EXPECT_EQ(inDeep->GetGroupPath(), "Morphs:Face:" + longName + ":");
}

TEST_F(ProjectFixture, SearchesRespectHiddenGroupsAndSiblings)
{
    TKSN_TopTreeGroup root;
    root.collapsed = false;
    TKSN_Thingy* top = AddItem(&root, "top");
    TKSN_TreeGroup* hidden = AddGroup(&root, "Hidden");
    hidden->hidden = true;
    AddItem(hidden, "secret");
    // Its own group is not marked hidden; the hidden parent is what must keep it out of the
    // search.
    AddItem(AddGroup(hidden, "below"), "deeper");
    TKSN_TreeGroup* visible = AddGroup(&root, "Visible");
    TKSN_Thingy* shown = AddItem(visible, "shown");
    TKSN_TreeGroup* nested = AddGroup(visible, "Nested");
    TKSN_Thingy* inner = AddItem(nested, "inner");

    // The search starts at Hidden, passes over it with everything below, and goes on to its
    // sibling Visible.
    EXPECT_EQ(GetFirstThingy(root.GetChild()), shown);
    // Starting at the root, the root's own item comes before anything in its sub-groups.
    EXPECT_EQ(GetFirstThingy(&root), top);
    EXPECT_EQ(FindThingyFromName(root.GetChild(), "SHOWN"), shown);
    // With the last argument true the search stays in the given group and what lies below it; with
    // false it moves on to the siblings, which is how Visible is reached from Hidden.
    EXPECT_EQ(FindThingyFromNameIgnoreSiblings(hidden, "shown", true), nullptr);
    EXPECT_EQ(FindThingyFromNameIgnoreSiblings(hidden, "shown", false), shown);
    // Leaving out siblings does not stop the descent: "inner" is found one level down, in Nested.
    EXPECT_EQ(FindThingyFromNameIgnoreSiblings(visible, "inner", true), inner);
    EXPECT_EQ(FindGroupFromName(&root, "nested"), nested);
    // The result is the group that directly holds the item, not Visible, which holds it through
    // Nested.
    EXPECT_EQ(FindGroupWhichContainsID(&root, inner->GetID()), nested);
    EXPECT_EQ(FindGroupFromName(nullptr, "x"), nullptr);

    inner->multiSelected = true;
    top->multiSelected = true;
    // Nested itself is expanded and its parent is collapsed, so "inner" loses its selection
    // because of an ancestor further up.
    nested->collapsed = false;
    visible->collapsed = true;
    UnMultiSelectAnyItemInCollapsedGroup(&root);
    EXPECT_FALSE(inner->multiSelected) << "hidden inside a collapsed group";
    EXPECT_TRUE(top->multiSelected) << "shown in an expanded group";

    // Now every group above "inner" except Nested is collapsed, and one call has to open both.
    root.collapsed = true;
    // The return value reads the other way round from what one might expect: false when the thingy
    // was found and its parents opened, true when it is not in the tree.
    EXPECT_FALSE(Project->UncollapseAllParentGroups(&root, inner));
    EXPECT_FALSE(visible->collapsed);
    EXPECT_FALSE(root.collapsed);
    TKSN_Thingy stranger;
    EXPECT_TRUE(Project->UncollapseAllParentGroups(&root, &stranger));
}

// ---------------------------------------------------------------------------
// Targets of an action
// ---------------------------------------------------------------------------

TEST_F(ProjectFixture, ActionTargetsAskOnlyWhenSeveralObjectsAreUnhighlighted)
{
    // One row per situation. Multi and CurrentOnly are the two output flags expected after the
    // call, and Boxes is the number of questions that must have been shown.
    struct Case {
        const char* Why;
        int Objects;
        int Highlighted;
        bool Demand;
        std::vector<TOSBoxAnswer> Answers;
        bool Result, Multi, CurrentOnly;
        size_t Boxes;
    } cases[] = {
        {"one object: no question", 1, 0, true, {}, true, false, true, 0},
        {"several, Yes: every object", 3, 0, false, {TOSBoxAnswer::Yes}, true, false, false, 1},
        {"several, No: the current object", 3, 0, false, {TOSBoxAnswer::No}, true, false, true, 1},
        {"several, a highlight demanded", 3, 0, true, {}, false, false, false, 0},
        {"several, one highlighted", 3, 1, true, {}, true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        // The project is shared by all rows, so the objects of the previous row are dropped first.
        Project->Objects->Empty();
        static const char* const names[] = {"o0", "o1", "o2"};
        // Highlights the first c.Highlighted objects: with 1 of 3, that is "o0" alone.
        for (int i = 0; i < c.Objects; ++i) AddObject(names[i])->multiSelected = i < c.Highlighted;
        // An object without a mesh is no target. It must neither turn the single-object row into a
        // question nor raise the 3 in the box text to 4.
        AddObject("meshless", false);
        Dialogs.Boxes.clear();
        Dialogs.Answers = c.Answers;
        TDialogs::Panel.clear();
        OS.LastMessageText.clear();
        // Both start as true, so a false in the expected columns proves that the call wrote the
        // flag, even when it refuses the action.
        bool multi = true, currentOnly = true;
        EXPECT_EQ(Project->CheckForAllCurrentOrMultiSelectedObjects(multi, currentOnly, Lang.GetText(1239), c.Demand,
                                                                    Lang.GetText(1244)),
                  c.Result);
        EXPECT_EQ(multi, c.Multi);
        EXPECT_EQ(currentOnly, c.CurrentOnly);
        // ASSERT, because Boxes[0] is read next.
        ASSERT_EQ(Dialogs.Boxes.size(), c.Boxes);
        if (c.Boxes) {
            EXPECT_NE(Dialogs.Boxes[0].find("all 3 objects"), std::string::npos) << Dialogs.Boxes[0];
        }
        if (!c.Result) {
            // A refusal prints the demand text exactly once and opens no box.
            EXPECT_EQ(TDialogs::Panel, std::vector<std::string>{Lang.GetText(1244)});
        }
    }
}

TEST_F(ProjectFixture, ActionTargetCountsAndDescriptions)
{
    AddObject("meshless", false);
    // There is no object with a mesh, so the count is 0; with true as the argument the reason goes
    // to the panel.
    EXPECT_EQ(Project->GetObjectCountForActionAgainstTarget(true), 0);
    EXPECT_EQ(TDialogs::Panel, std::vector<std::string>{Lang.GetText(1180)});

    TDialogs::Panel.clear();
    // In this mode, and with no mesh in the project, a message takes the place of the description.
    Project->AffectMode = 1;
    Project->PrintDescriptionForActionAgainstTarget("Bake", false, false, false);
    EXPECT_EQ(TDialogs::Panel, std::vector<std::string>{Lang.GetText(1224)});

    Project->AffectMode = 0;
    AddObject("one");
    AddObject("two");
    TDialogs::Panel.clear();
    Project->PrintDescriptionForActionAgainstTarget("Bake", false, false, false);
    // Three objects are in the tree, but the description and the count below cover the two that
    // have a mesh.
    EXPECT_EQ(TDialogs::Panel, std::vector<std::string>{"Bake for 2 objects"});
    EXPECT_EQ(Project->GetObjectCountForActionAgainstTarget(false), 2);
}

// ---------------------------------------------------------------------------
// Current object and viewport
// ---------------------------------------------------------------------------

// Records the tool calls the project makes around a change of object or viewport.
class TRecordingTool : public TKSN_Tool {
public:
    // Each entry names the hook and whether its pointer was null, so a test can check both the
    // order of calls and that a mesh was still there.
    std::vector<std::string> Calls;
    void OnActivate(TKSN_Mesh* mesh) override { Calls.push_back(mesh ? "activate" : "activate none"); }
    void OnDeactivate(TKSN_Mesh* mesh) override { Calls.push_back(mesh ? "deactivate" : "deactivate none"); }
    void OnViewportChanged(TKSN_Viewport*, TKSN_Viewport* to) override
    {
        // The viewport being left is ignored; just the presence of the new one is recorded.
        Calls.push_back(to ? "viewport" : "viewport none");
    }
};

TEST_F(ProjectFixture, DeletingTheCurrentObjectRepairsTheCurrentIDs)
{
    TKSN_Object* keep = AddObject("keep");
    TKSN_Object* doomed = AddObject("doomed");
    Project->SetCurrentObject(doomed);
    // A second ID, kept apart from the current object's. Deletion has to clear both.
    Project->SetObjectContainingCurrentSelectionID(doomed->GetID());
    EXPECT_TRUE(doomed->current);
    EXPECT_EQ(Project->GetPolyMesh(), doomed->Mesh.get());

    ASSERT_TRUE(Project->DeleteThingy(Project->Objects, doomed));
    // Reads the member and not a getter, to show that the deletion itself cleared the ID.
    EXPECT_EQ(Project->CurrentObjectID, 0u);
    EXPECT_EQ(Project->ObjectContainingCurrentSelectionID, 0u);
    EXPECT_EQ(Project->GetPolyMesh(), nullptr);
    EXPECT_EQ(Project->GetObjectContainingCurrentSelection(), nullptr);

    // An ID gone stale behind the project's back resolves to nothing and is reset.
    Project->SetCurrentObject(keep);
    // Emptying the group directly bypasses DeleteThingy, so the project is not told that its
    // current object has gone.
    Project->Objects->Empty();
    EXPECT_EQ(Project->GetPolyMesh(), nullptr);
    // Checked after GetPolyMesh on purpose: the stale ID is noticed when it is looked up.
    EXPECT_EQ(Project->CurrentObjectID, 0u);
}

TEST_F(ProjectFixture, SetCurrentObjectTellsTheTool)
{
    KSN_TestApp_Create();
    TRecordingTool tool;
    KSN_TestApp_SetCurrentTool(&tool);
    TKSN_Object* a = AddObject("a");
    TKSN_Object* b = AddObject("b");

    Project->SetCurrentObject(a);
    // Setting the same object again is not skipped: the tool is deactivated and activated once
    // more.
    Project->SetCurrentObject(a);
    Project->SetCurrentObject(b);
    // The first call has no earlier object and gives one entry; the second and third give two
    // each, five in all, with deactivate before activate.
    EXPECT_EQ(tool.Calls, (std::vector<std::string>{"activate", "deactivate", "activate", "deactivate", "activate"}));
    EXPECT_FALSE(a->current);
    EXPECT_TRUE(b->current);
    EXPECT_EQ(Project->GetCurrentObject(), b);

    tool.Calls.clear();
    ASSERT_TRUE(Project->DeleteThingy(Project->Objects, b));
    // The entry is "deactivate" and not "deactivate none", so the mesh still existed when the tool
    // was told. No activate follows, as no object takes its place.
    EXPECT_EQ(tool.Calls, std::vector<std::string>{"deactivate"}) << "the tool lets go of the mesh before it goes";
    // The tool is a local and must be detached before it goes out of scope.
    KSN_TestApp_SetCurrentTool(nullptr);
}

TEST_F(ProjectFixture, SetCurrentViewportIndexQueuesTheRefreshAndSwitchesUVSets)
{
    KSN_TestApp_Create();
    TRecordingTool tool;
    KSN_TestApp_SetCurrentTool(&tool);
    TKSN_Object* object = AddObject("a");
    // Drops events queued by the setup, so an event 299 found below stems from the change of
    // viewport.
    QOREvents_Clean();

    Project->SetCurrentViewportIndex(2);
    EXPECT_EQ(Project->GetCurrentViewportIndex(), 2);
    EXPECT_EQ(Project->GetCurrentViewport(), KSN_TestApp_Viewport(2));
    // The queue is peeked at and left as it is; other events may be queued too, so the position of
    // 299 is not fixed.
    bool queued299 = false;
    for (int i = 0; i < QOREvents_GetEventCount(); ++i)
        if (QOREvents_PeekEvent(i)->GetCommand() == 299) queued299 = true;
    EXPECT_TRUE(queued299);
    EXPECT_NE(object->Mesh->ViewportUVWs[2], nullptr) << "each viewport shows its own UV set";

    Project->SetCurrentViewportIndex(7);
    EXPECT_EQ(Project->GetCurrentViewportIndex(), 2) << "an index outside 0-3 changes nothing";

    // A viewport that is none of the application's own. Making it current brings the index to 0.
    TKSN_Viewport* foreign = KSN_TestApp_NewStrayViewport();
    Project->SetCurrentViewport(foreign);
    KSN_TestApp_DeleteStrayViewport(foreign);
    EXPECT_EQ(Project->GetCurrentViewportIndex(), 0);
    // Index 7 was refused and leaves no entry; "viewport none" stands for a call whose new
    // viewport was null.
    EXPECT_EQ(tool.Calls, (std::vector<std::string>{"viewport", "viewport none", "viewport"}));
    KSN_TestApp_SetCurrentTool(nullptr);
}

TEST_F(ProjectFixture, CurrentMorphUnionMovesTheCurrentFlag)
{
    auto* first = new TKSN_MorphUnion();
    auto* second = new TKSN_MorphUnion();
    // The union is handed to the tree, which is why DeleteThingy can destroy it below.
    Project->MorphUnions->AddItem(first);
    Project->MorphUnions->AddItem(second);

    Project->SetCurrentMorphUnion(first);
    // At most one union carries the flag, so setting the second has to clear it on the first.
    Project->SetCurrentMorphUnion(second);
    EXPECT_FALSE(first->current);
    EXPECT_TRUE(second->current);
    EXPECT_EQ(Project->GetCurrentMorphUnionID(), second->GetID());

    ASSERT_TRUE(Project->DeleteThingy(Project->MorphUnions, second));
    EXPECT_EQ(Project->GetCurrentMorphUnionID(), 0u);
    EXPECT_EQ(Project->GetCurrentMorphUnion(), nullptr);
}

TEST_F(ProjectFixture, VisitorsRestoreWhatTheFileMarkedCurrent)
{
    AddObject("a");
    TKSN_Object* b = AddObject("b");
    // Set directly on the objects, as after loading: the flags are there while the project's
    // current ID is not yet set.
    b->current = true;
    TKSN_Mesh* mesh = b->Mesh.get();
    TKSN_Morph* m1 = mesh->CreateMorph(mesh->MorphTree);
    TKSN_Morph* m2 = mesh->CreateMorph(mesh->MorphTree);
    m1->current = true;
    // Two morphs flagged at once is a state the visitor has to settle.
    m2->current = true;

    // The visitors are static, so the project is passed as the user pointer. One pass settles the
    // current object, the next the current morph of each mesh.
    TKSN_TreeGroup::Traverse(Project->Objects, 0, TKSN_Project::SetCurrentObject_OnVisit, Project, false);
    TKSN_TreeGroup::Traverse(Project->Objects, 0, TKSN_Project::SetCurrentMorphAndSelection_OnVisit, Project, false);

    EXPECT_EQ(Project->GetCurrentObject(), b);
    EXPECT_EQ(mesh->GetCurrentMorphID(), m2->GetID()) << "the later flagged morph wins";
}

} // namespace
