// Morph commands on real meshes: unions named through the rename window,
// renaming refusals, strength limits, and the shape commands (bake, spawn,
// duplicate) with the project's own undo.
#include "KSN_ObjectCommandsTestSupport.h"

#include "GuiGauge.h"
#include "KSN_Application.h"

#include <cstring>

namespace {

// Adds to the shared command fixture the hook that snapshots a mesh for undo, which the bake tests
// need because they count undo nodes and undo the edit. The readers return flat x y z floats, so
// the coordinates of vertex v start at index 3 * v.
class MorphCommands : public ObjectCommands {
protected:
    void SetUp() override
    {
        ObjectCommands::SetUp();
        TKSN_MeshEditHooks hooks;
        hooks.SnapshotForUndo = KSN_SnapshotMeshForUndo;
        KSN_SetMeshEditHooks(hooks);
    }
    void TearDown() override
    {
        // The hooks are set through a free function and would outlast this fixture, so they are
        // emptied here. It happens before the shared teardown, the reverse of the order in SetUp.
        KSN_SetMeshEditHooks({});
        ObjectCommands::TearDown();
    }
    static void Delta(TKSN_Morph* m, int vertex, float x, float y, float z)
    {
        // The pointer leads into the morph's own deltas, so the writes take effect in place.
        // Nothing is resolved here: a test that reads the resolved shape afterwards has to resolve
        // the morphs first.
        float* d = m->GetVertex(vertex);
        d[0] = x;
        d[1] = y;
        d[2] = z;
    }
    static std::vector<float> Base(TKSN_Object* o)
    {
        // The vector is sized in floats, three per vertex, while the call below takes the number
        // of vertices.
        std::vector<float> v(size_t(3 * M(o)->GetVCount()));
        M(o)->GetBaseVertexArray(v.data(), M(o)->GetVCount());
        return v;
    }
    static std::vector<float> Resolved(TKSN_Object* o)
    {
        // Tests that change a delta or a strength directly call a resolve function before they
        // read this. A test that reads it straight after a command thereby checks that the command
        // resolved the shape itself.
        std::vector<float> v(size_t(3 * M(o)->GetVCount()));
        M(o)->GetResolvedVertexArray(v.data(), M(o)->GetVCount());
        return v;
    }
    // GetText can give null, which must not reach the std::string constructor, so null becomes an
    // empty string.
    std::string FieldText() { return R().NameField->EditField->GetText() ? R().NameField->EditField->GetText() : ""; }
};

} // namespace

TEST_F(MorphCommands, ANewMorphIsCreatedCurrentAndAloneHighlightedInTheHighlightedUnionsFolder)
{
    TKSN_Object* o = Grid("Head");
    auto* folder = new TKSN_MorphUnionGroup;
    folder->SetName("%s", "Face");
    folder->RegisterForLookup();
    Project->MorphUnions->LinkChild(folder);
    TKSN_MorphUnion* frown = AddUnion("Frown", {AddMorph(o, "Frown")}, folder);
    // The highlighted union is inside the folder, and that is what sends the new morph there
    // rather than to the top level.
    Project->MorphUnions->SelectItem(frown->GetID(), false, false);

    // Cancel creates nothing.
    ASSERT_TRUE(Cmd(208));
    EXPECT_EQ(FieldText(), "New Morph");
    RenameCancel();
    // Queued work runs before the count, so a creation that wrongly followed the cancel would be
    // seen.
    Pump();
    EXPECT_EQ(Names(folder).size(), 1u);

    ASSERT_TRUE(Cmd(208));
    RenameOk("Smile");
    Pump();
    ASSERT_EQ(Names(folder), (std::vector<std::string>{"Frown", "Smile"}));
    auto* smile = dynamic_cast<TKSN_MorphUnion*>((*folder->items)[1]);
    // The new union becomes current and takes the highlight from Frown, so a command that follows
    // acts on the new one alone.
    EXPECT_EQ(Project->GetCurrentMorphUnion(), smile);
    EXPECT_TRUE(smile->multiSelected);
    EXPECT_FALSE(frown->multiSelected);
    EXPECT_TRUE(Shown(1329) || Saw("Created the morph \"Smile\""));

    // The next proposal is fresh once "New Morph" is taken.
    ASSERT_TRUE(Cmd(208));
    // Accepting the proposed name itself makes it taken, which forces the next proposal to differ.
    RenameOk("New Morph");
    Pump();
    ASSERT_TRUE(Cmd(208));
    EXPECT_NE(FieldText(), "New Morph");
    // A search backwards from position 0 can match only at the start, so this says that the
    // proposal still begins with "New Morph".
    EXPECT_EQ(FieldText().rfind("New Morph", 0), 0u);
}

TEST_F(MorphCommands, RenamingTheBaseVerticesUnionIsRefused)
{
    TKSN_Object* o = Grid("Head");
    // The union has both the special name and the object's base morph, so this test does not tell
    // which of the two causes the refusal.
    TKSN_MorphUnion* base = AddUnion("(Base Vertices)", {M(o)->BaseVerticesMorph});
    Project->MorphUnions->SelectItem(base->GetID(), false, false);
    EXPECT_FALSE(Cmd(214));
    EXPECT_TRUE(Saw("Cannot rename the item"));
    EXPECT_FALSE(R().Shown);
}

TEST_F(MorphCommands, StrengthLimitsClampAMorphButCarryAUnionAndItsMembers)
{
    TKSN_Object* a = Grid("Head");
    TKSN_Object* b = Grid("Body");
    TKSN_Morph* smile = AddMorph(a, "Smile");
    TKSN_Morph* other = AddMorph(b, "Smile");
    TKSN_MorphUnion* u = AddUnion("Smile", {smile, other});
    auto* field = new TGui_EditField(&W());
    field->RegisterForLookup();
    field->ValueType = 1;
    auto* gauge = new TGui_Gauge(&W());
    gauge->RegisterForLookup();
    // Plays a typed limit: the field is the event's dispatcher and holds the percentage, the owner
    // is the morph or union to change, and the first parameter names the gauge to update. Command
    // 221 sets the minimum.
    auto limit = [&](uint32_t owner, int command, float percent) {
        field->SetFloatValue(percent, nullptr, false);
        TQOREvent e(KestruneEvents_CommandCB, owner, command);
        e.SetDispatcher(field);
        e.idParameters[0] = gauge->GetID();
        return QORProcessEventNow(&e);
    };
    ASSERT_TRUE(limit(smile->GetID(), 221, 150.0f));
    // For a single morph 150 percent, or 1.5, is cut to 1.0, and both the field and the gauge are
    // put back to 100 to agree with the stored value.
    EXPECT_FLOAT_EQ(smile->MinStrength, 1.0f);
    EXPECT_FLOAT_EQ(field->GetFloatValue(), 100.0f);
    EXPECT_FLOAT_EQ(gauge->Minimum, 100.0f);

    // Undoes the first case, so that the 1.5 expected below can come only from the union's
    // command.
    smile->MinStrength = 0.0f;
    ASSERT_TRUE(limit(u->GetID(), 221, 150.0f));
    for (TKSN_Morph* m : {smile, other}) {
        // Through the union the 1.5 is not cut. The maximum ends at 1.5 as well, so minimum and
        // maximum stay in order for both members and for the union.
        EXPECT_FLOAT_EQ(m->MinStrength, 1.5f);
        EXPECT_FLOAT_EQ(m->MaxStrength, 1.5f);
    }
    EXPECT_FLOAT_EQ(u->MinStrength, 1.5f);
    EXPECT_FLOAT_EQ(u->MaxStrength, 1.5f);
    EXPECT_FLOAT_EQ(field->GetFloatValue(), 150.0f);
}

// A limit typed past the strength left the strength outside the limits:
// the shape kept it while the row's gauge could no longer show or reach it.
// The strength is now held at the nearer limit, for a union and each of its
// members as for a single morph, and the object shows it; a limit on the
// far side, or exactly at the strength, leaves the strength alone.
TEST_F(MorphCommands, ALimitTypedPastTheStrengthHoldsTheStrengthAndTheShapeWithinTheLimits)
{
    TKSN_Object* a = Grid("Head");
    TKSN_Object* b = Grid("Body");
    TKSN_Morph* smile = AddMorph(a, "Smile", 0.8f);
    TKSN_Morph* other = AddMorph(b, "Smile", 0.8f);
    // With a delta of 1.0 in z, vertex 4 resolves to its base z plus the strength, so the shape
    // can be checked directly against the strength. The Body's morph gets no delta, and only its
    // numbers are checked.
    Delta(smile, 4, 0.0f, 0.0f, 1.0f);
    TKSN_MorphUnion* u = AddUnion("Smile", {smile, other});
    u->Strength = 0.8f;
    auto* field = new TGui_EditField(&W());
    field->RegisterForLookup();
    field->ValueType = 1;
    // Command 222 sets the maximum and 221 the minimum. No gauge is named in the event here, and
    // the limits must work without one.
    auto limit = [&](uint32_t owner, int command, float percent) {
        field->SetFloatValue(percent, nullptr, false);
        TQOREvent e(KestruneEvents_CommandCB, owner, command);
        e.SetDispatcher(field);
        return QORProcessEventNow(&e);
    };
    // The only resolve the test makes itself. Every later change in the resolved shape therefore
    // comes from the limit command.
    a->ResolveVertices(true);
    const float base = Base(a)[3 * 4 + 2];
    ASSERT_FLOAT_EQ(Resolved(a)[3 * 4 + 2], base + 0.8f);
    struct Case {
        uint32_t owner;
        int command;
        float percent;
        float strength;   // the Head's morph
        float others;     // the union and the Body's morph
    };
    // The cases run in order on the same morphs, each starting from the limits and strengths the
    // one before left, so they cannot be reordered. In the last one the Head's morph has a maximum
    // of 0.4 and a strength of 0.4; a minimum of 0.7 lifts the strength to 0.7, and the maximum
    // has to rise with it.
    const Case cases[] = {
        {u->GetID(), 222, 80.0f, 0.8f, 0.8f},      // exactly at the strength
        {u->GetID(), 222, 150.0f, 0.8f, 0.8f},     // above it
        {u->GetID(), 222, 50.0f, 0.5f, 0.5f},      // below it: held at the maximum
        {u->GetID(), 221, -20.0f, 0.5f, 0.5f},     // a minimum below it
        {smile->GetID(), 222, 40.0f, 0.4f, 0.5f},  // one morph alone; its union keeps its own
        {u->GetID(), 221, 70.0f, 0.7f, 0.7f},      // a minimum above it: held at the minimum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " " << c.percent);
        ASSERT_TRUE(limit(c.owner, c.command, c.percent));
        EXPECT_FLOAT_EQ(smile->Strength, c.strength);
        EXPECT_FLOAT_EQ(Resolved(a)[3 * 4 + 2], base + c.strength) << "the object shows it at once";
        EXPECT_FLOAT_EQ(u->Strength, c.others);
        EXPECT_FLOAT_EQ(other->Strength, c.others);
        for (TKSN_Morph* m : {smile, other}) {
            EXPECT_GE(m->Strength, m->MinStrength);
            EXPECT_LE(m->Strength, m->MaxStrength);
        }
    }
}

TEST_F(MorphCommands, BakingTwoUnionsOfOneObjectMakesOneModelUndoNodeAndUndoRestoresTheBase)
{
    TKSN_Object* o = Grid("Head");
    TKSN_Morph* lift = AddMorph(o, "Lift", 0.5f);
    TKSN_Morph* push = AddMorph(o, "Push", 1.0f);
    // The two deltas touch different vertices, so each morph's share can be read apart: 0.5 * 1.0
    // in z at vertex 4, and 1.0 * 1.0 in x at vertex 0.
    Delta(lift, 4, 0.0f, 0.0f, 1.0f);
    Delta(push, 0, 1.0f, 0.0f, 0.0f);
    TKSN_MorphUnion* ul = AddUnion("Lift", {lift});
    TKSN_MorphUnion* up = AddUnion("Push", {push});
    Project->MorphUnions->SelectItem(ul->GetID(), false, false);
    // The last argument adds to the highlighting instead of replacing it, so both unions are
    // baked.
    Project->MorphUnions->SelectItem(up->GetID(), false, true);
    const std::vector<float> before = Base(o);
    // A later frame keeps the bake's undo step apart from anything recorded during the setup.
    ++App->frameCounter;

    Answer({TOSBoxAnswer::Yes, TOSBoxAnswer::No});   // proceed; keep the deltas
    ASSERT_TRUE(Cmd(219));
    const std::vector<float> after = Base(o);
    EXPECT_FLOAT_EQ(after[3 * 4 + 2], before[3 * 4 + 2] + 0.5f);
    EXPECT_FLOAT_EQ(after[0], before[0] + 1.0f);
    // Both unions change the same mesh, and one snapshot from before the first change is enough to
    // restore it.
    EXPECT_EQ(UndoNodes(KSN_UNDO_MODEL), 1);
    // The base now contains the shape, so the strengths drop to zero; with the deltas kept, any
    // strength left would add the shape a second time.
    EXPECT_FLOAT_EQ(lift->Strength, 0.0f);
    EXPECT_FLOAT_EQ(push->Strength, 0.0f);
    EXPECT_FLOAT_EQ(ul->Strength, 0.0f);
    EXPECT_FLOAT_EQ(lift->GetVertex(4)[2], 1.0f);

    Project->Undo();
    const std::vector<float> undone = Base(o);
    // The comparison is bit for bit: Undo has to put the saved floats back, as subtracting the
    // deltas again could leave rounding errors.
    EXPECT_EQ(std::memcmp(undone.data(), before.data(), before.size() * sizeof(float)), 0);
}

TEST_F(MorphCommands, BakingThreeHighlightedMorphsMakesThreeNodesAndYesClearsTheDeltas)
{
    TKSN_Object* o = Grid("Head");
    Project->SetObjectContainingCurrentSelectionID(o->GetID());
    std::vector<TKSN_Morph*> morphs;
    for (const char* name : {"A", "B", "C"}) {
        TKSN_Morph* m = AddMorph(o, name, 1.0f);
        Delta(m, 8, 0.0f, 0.0f, 0.25f);
        // The first morph replaces the highlighting and the later ones add to it, since the list
        // is empty only on the first pass.
        M(o)->MorphTree->SelectItem(m->GetID(), false, !morphs.empty());
        morphs.push_back(m);
    }
    const float z = Base(o)[3 * 8 + 2];
    Answer({TOSBoxAnswer::Yes, TOSBoxAnswer::Yes});   // proceed; clear the morphs
    ASSERT_TRUE(Cmd(219));
    // Morphs highlighted in the object's own tree record one node each, unlike unions, which share
    // one per object. All three move vertex 8, so the base rises by 3 * 0.25 = 0.75.
    EXPECT_EQ(UndoNodes(KSN_UNDO_MODEL), 3);
    EXPECT_FLOAT_EQ(Base(o)[3 * 8 + 2], z + 0.75f);
    for (TKSN_Morph* m : morphs) {
        EXPECT_FLOAT_EQ(m->GetVertex(8)[2], 0.0f);
        // With the deltas cleared the strength has nothing left to add, so it can stay at 1.0
        // without changing the shape.
        EXPECT_FLOAT_EQ(m->Strength, 1.0f);
    }
}

TEST_F(MorphCommands, WithoutMixMorphsAndWithoutACurrentMorphBakeRefusesBeforeAnyQuestion)
{
    TKSN_Object* o = Grid("Head");
    Project->SetObjectContainingCurrentSelectionID(o->GetID());
    TKSN_Morph* m = AddMorph(o, "A");
    M(o)->MorphTree->SelectItem(m->GetID(), false, false);
    M(o)->SetCurrentMorph(nullptr);
    M(o)->ResolveAllMorphs = false;
    EXPECT_FALSE(Cmd(219));
    EXPECT_TRUE(Shown(1019));
    // The refusal has to come first: nobody should be asked to confirm a bake that cannot run.
    for (const auto& box : Provider.Boxes) EXPECT_NE(box.Kind, TOSBoxKind::YesNo) << box.Text;

    // With Mix Morphs on the highlighted morphs bake without a current morph.
    M(o)->ResolveAllMorphs = true;
    Delta(m, 0, 0.0f, 1.0f, 0.0f);
    Answer({TOSBoxAnswer::Yes, TOSBoxAnswer::No});
    EXPECT_TRUE(Cmd(219));
    // Index 1 is the y of vertex 0. The expected value is absolute, so it depends on where Grid
    // puts that vertex and on the strength AddMorph gives by default.
    EXPECT_FLOAT_EQ(Base(o)[1], 1.0f);
}

TEST_F(MorphCommands, SpawnCapturesTheCurrentShapeAtStrengthZero)
{
    TKSN_Object* o = Grid("Head");
    Project->SetCurrentObject(o);
    TKSN_Morph* smile = AddMorph(o, "Smile", 1.0f);
    Delta(smile, 4, 0.1f, 0.2f, 0.3f);
    M(o)->ResolveMorphs(false);
    const std::vector<float> shape = Resolved(o);

    ASSERT_TRUE(Cmd(218));
    auto* spawned = dynamic_cast<TKSN_MorphUnion*>(Project->MorphUnions->items->Last());
    ASSERT_NE(spawned, nullptr);
    EXPECT_STREQ(spawned->GetName(), "Spawned Morph");
    ASSERT_EQ(spawned->ItemIDs.Count(), 1);
    auto* morph = dynamic_cast<TKSN_Morph*>(__GetThingyFromID(spawned->ItemIDs[0]));
    ASSERT_NE(morph, nullptr);
    // Smile is still at full strength, so a spawned morph with any strength would add the same
    // offset again. At zero the resolved shape stays exactly equal.
    EXPECT_FLOAT_EQ(morph->Strength, 0.0f);
    M(o)->ResolveMorphs(false);
    EXPECT_EQ(Resolved(o), shape);

    // Swapping the strengths makes the spawned morph alone carry the shape. Its deltas are added
    // back to the base in floating point, hence the small tolerance instead of equality.
    smile->Strength = 0.0f;
    morph->Strength = 1.0f;
    M(o)->ResolveMorphs(false);
    const std::vector<float> again = Resolved(o);
    for (size_t i = 0; i < shape.size(); ++i) EXPECT_NEAR(again[i], shape[i], 1e-6f) << i;
}

TEST_F(MorphCommands, SpawnWithSeveralObjectsAndNoneHighlightedOnlyOpensTheObjectTree)
{
    Grid("Head");
    Grid("Body");
    Project->Objects->collapsed = true;
    // The list can be null while no union has been linked, so both counts guard against it.
    const int unions = Project->MorphUnions->items ? Project->MorphUnions->items->Count() : 0;
    EXPECT_FALSE(Cmd(218));
    EXPECT_TRUE(Shown(1244));
    EXPECT_FALSE(Project->Objects->collapsed);
    EXPECT_EQ(Project->MorphUnions->items ? Project->MorphUnions->items->Count() : 0, unions);
    // The refusal also queues one event 10, besides opening the collapsed tree and printing the
    // message.
    EXPECT_EQ(CountQueued(10), 1);
}

TEST_F(MorphCommands, DuplicatesSitAfterTheirSourceAndTheBaseVerticesAreRefused)
{
    TKSN_Object* o = Grid("Head");
    Project->SetObjectContainingCurrentSelectionID(o->GetID());
    TKSN_Morph* smile = AddMorph(o, "Smile", 0.7f);
    TKSN_Morph* frown = AddMorph(o, "Frown");
    Delta(smile, 2, 0.0f, 0.0f, 0.5f);
    TKSN_TopTreeGroup* tree = M(o)->MorphTree;
    tree->SelectItem(M(o)->BaseVerticesMorph->GetID(), false, false);
    tree->SelectItem(smile->GetID(), false, true);
    // A mixed selection still succeeds: the base vertices are refused with a message and Smile is
    // duplicated all the same.
    ASSERT_TRUE(Cmd(217));
    EXPECT_TRUE(Saw("Cannot duplicate the item"));
    const int at = tree->items->Find(smile);
    ASSERT_GE(at, 0);
    auto* copy = dynamic_cast<TKSN_Morph*>((*tree->items)[at + 1]);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "Smile Copy");
    EXPECT_FLOAT_EQ(copy->Strength, 0.0f);
    EXPECT_FLOAT_EQ(copy->GetVertex(2)[2], 0.5f);
    EXPECT_TRUE(copy->multiSelected);
    EXPECT_FALSE(smile->multiSelected);
    // Frown directly after the copy proves that the copy was inserted behind its source and not
    // appended to the tree.
    EXPECT_EQ((*tree->items)[at + 2], static_cast<TKSN_Thingy*>(frown));
}

TEST_F(MorphCommands, AFolderMadeWithAUnionHighlightedGoesToTheTopAndCancelMakesNone)
{
    TKSN_Object* o = Grid("Head");
    auto* face = new TKSN_MorphUnionGroup;
    face->SetName("%s", "Face");
    face->RegisterForLookup();
    Project->MorphUnions->LinkChild(face);
    TKSN_MorphUnion* smile = AddUnion("Smile", {AddMorph(o, "Smile")}, face);
    Project->MorphUnions->SelectItem(smile->GetID(), false, false);
    // Counts the direct child folders only, so a folder made inside Face would show up in Face's
    // count and not in the top one.
    auto folders = [&](TKSN_TreeGroup* g) {
        int n = 0;
        for (TKSN_TreeGroup* c = g->GetChild(); c; c = c->GetNext()) ++n;
        return n;
    };
    ASSERT_TRUE(Cmd(209));
    RenameCancel();
    Pump();
    EXPECT_EQ(folders(Project->MorphUnions), 1);
    ASSERT_TRUE(Cmd(209));
    RenameOk("Eyes");
    Pump();
    EXPECT_EQ(folders(Project->MorphUnions), 2);
    // A new morph goes into the folder of the highlighted union, but a new folder does not: it
    // stays beside Face.
    EXPECT_EQ(folders(face), 0);
}

TEST_F(MorphCommands, DuplicatingAUnionCopiesEveryMemberToTheTopLevel)
{
    TKSN_Object* a = Grid("Head");
    TKSN_Object* b = Grid("Body");
    TKSN_Morph* ma = AddMorph(a, "Smile");
    TKSN_Morph* mb = AddMorph(b, "Smile");
    // Only the Body's morph has a delta, so finding 0.4 in the copy's second member shows that the
    // data was copied and the order of the members kept.
    Delta(mb, 1, 0.0f, 0.4f, 0.0f);
    auto* face = new TKSN_MorphUnionGroup;
    face->RegisterForLookup();
    Project->MorphUnions->LinkChild(face);
    TKSN_MorphUnion* smile = AddUnion("Smile", {ma, mb}, face);
    Project->MorphUnions->SelectItem(smile->GetID(), false, false);
    ASSERT_TRUE(Cmd(217));
    // The source is inside a folder, yet its copy is looked for as the last item of the top level.
    auto* copy = dynamic_cast<TKSN_MorphUnion*>(Project->MorphUnions->items->Last());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "Smile Copy");
    EXPECT_FLOAT_EQ(copy->Strength, 0.0f);
    EXPECT_TRUE(copy->multiSelected);
    EXPECT_FALSE(smile->multiSelected);
    ASSERT_EQ(copy->ItemIDs.Count(), 2);
    auto* copied = dynamic_cast<TKSN_Morph*>(__GetThingyFromID(copy->ItemIDs[1]));
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied->GetName(), "Smile Copy");
    EXPECT_FLOAT_EQ(copied->GetVertex(1)[1], 0.4f);
    // The copied member has to be in the Body's own morph tree, at its end, and not merely listed
    // in the union.
    EXPECT_EQ(M(b)->MorphTree->items->Find(copied), M(b)->MorphTree->items->Count() - 1);
}
