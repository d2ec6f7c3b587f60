// The chisels on real grids in a front view: the refusals, the morph and
// undo bookkeeping, the per-vertex rules of the four kinds, post-smoothing,
// the axis locks, symmetry and a pick on a subdivision level.
#include "KSN_StrokeTestSupport.h"

#include "KSN_Parameter.h"

namespace {

using namespace ksn_stroke_test;

// Holds the two numbers WasPushed compares, copied out so that no event has to be kept alive.
struct TPushed {
    int Command, Int0;
};
// At file scope because the event callback captures nothing and needs somewhere to write.
std::vector<TPushed> Pushed;

class ChiselTest : public StrokeFixture {
protected:
    void SetUp() override
    {
        // The fixture is set up first and the record cleared after it, so events pushed during the
        // setup do not count as results of the stroke.
        StrokeFixture::SetUp();
        Pushed.clear();
        QOREvents_AssignOnPushEvent([](TQOREvent* event) {
            Pushed.push_back({event->GetCommand(), event->intParameters[0]});
            return true;
        });
    }
    void TearDown() override
    {
        // The callback is removed before the fixture is torn down, so events from the teardown no
        // longer reach the record.
        QOREvents_AssignOnPushEvent(nullptr);
        StrokeFixture::TearDown();
    }

    // Pairs each vertex with its mirror image across x = 0, the left half the
    // master side, and turns symmetry on; the right half's vertices also take
    // the flags rightFlags.
    static void MirrorAboutTheMiddle(TKSN_Object* grid, uint32_t rightFlags = 0)
    {
        TKSN_Mesh* mesh = grid->Mesh.get();
        for (int v = 0; v < mesh->GetVCount(); ++v) {
            const float* p = mesh->resolvedVertices + 3 * v;
            const int mirror = VertexAt(mesh, -p[0], p[1]);
            // Map 0 sends the right half to its mirror and leaves the other vertices on
            // themselves, while map 1 pairs both ways. On a grid with step 0.1, the vertex at x =
            // 0.3 points to x = -0.3 in both maps, but x = -0.3 points to itself in map 0. The
            // limit of 0.05 is half a step, which keeps the middle column out of the right half.
            mesh->vertexPartners[0][v] = p[0] > 0.05f ? mirror : v;
            mesh->vertexPartners[1][v] = mirror;
            if (p[0] > 0.05f) mesh->VertexInfo[v].Flags |= rightFlags;
        }
        mesh->SetActiveSymmetryMap(false, false);
        // Symmetry has a switch on the object and another on the project, and both are turned on
        // here.
        grid->SymmetryEnabled = true;
        Project->UseSymmetry = true;
    }

    // A negative int0 matches any first parameter, so callers that care only about the command can
    // leave it out.
    static bool WasPushed(int command, int int0 = -1)
    {
        return std::any_of(Pushed.begin(), Pushed.end(),
                           [&](const TPushed& p) { return p.Command == command && (int0 < 0 || p.Int0 == int0); });
    }
    static bool WasShown(int text)
    {
        // The text is looked up by its number and searched for inside each message, so a message
        // may carry more around it.
        const std::string wanted = Lang.GetText(text);
        return std::any_of(Messages.begin(), Messages.end(),
                           [&](const std::string& m) { return m.find(wanted) != std::string::npos; });
    }
    // The mesh's current morph, made now when it has none.
    static TKSN_Morph* CurrentMorph(TKSN_Mesh* mesh)
    {
        Project->CreateCurrentMorphForMeshIfNecessary(mesh);
        return mesh->GetCurrentMorph();
    }
    // Not a pure read: it makes the current morph if there is none. It also copies as many
    // vertices as the mesh has, so it must not be used on a morph that is shorter than the mesh.
    static std::vector<float> Deltas(TKSN_Mesh* mesh) { return Copy(CurrentMorph(mesh)->GetVertex(0), mesh->GetVCount()); }
    // Gives the surface slopes in x and y, so normals tilt and smoothing has something to move.
    // The height stays within 0.05 and is 0 along x = 0.
    static float Bump(float x, float y) { return 0.05f * std::sin(7.0f * x) * std::cos(5.0f * y); }
};

// [SECTION] Refusals

TEST_F(ChiselTest, WithoutAMorphUnionAStrokeIsRefusedExceptOnTheModellingTab)
{
    // No morph union is made in this test. That alone causes the refusal, as the grid lies right
    // under the brush.
    TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0);
    TKSN_Mesh* mesh = grid->Mesh.get();
    SetCulling(1);
    auto* bulge = Make<TKSN_BulgeChisel>();
    const std::vector<float> before = Copy(mesh->resolvedVertices, mesh->GetVCount());
    // Both handlers return false, the press having been refused. The user is told through message
    // 1019, and event 10 with parameter 1 is pushed.
    EXPECT_FALSE(bulge->OnMouse(nullptr, View, 0, 0, 0, 0));
    EXPECT_FALSE(bulge->OnMotion(nullptr, View, 0.01f, 0));
    EXPECT_TRUE(WasShown(1019));
    EXPECT_EQ(std::string(Lang.GetText(1019)), "Please choose a 'current' morph target.");
    EXPECT_TRUE(WasPushed(10, 1));
    // Compared exactly, since a refused stroke must not even rewrite the positions with rounded
    // values.
    EXPECT_EQ(Copy(mesh->resolvedVertices, mesh->GetVCount()), before);

    // On this tab the chisel needs no morph, so the same click without a union now goes through.
    // It edits the base, and with no morph to add, the resolved position must equal the base
    // afterwards.
    App->toolTypeTab = KSN_TOOL_TAB_MODELLING;
    const int centre = VertexAt(mesh, 0, 0);
    const float z = mesh->baseVertices[3 * centre + 2];
    Click(bulge, 0, 0);
    EXPECT_GT(mesh->baseVertices[3 * centre + 2], z) << "the base vertices are edited";
    EXPECT_FLOAT_EQ(mesh->resolvedVertices[3 * centre + 2], mesh->baseVertices[3 * centre + 2]);
}

TEST_F(ChiselTest, AWeakCurrentMorphIsRefusedWhenAllMorphsResolve)
{
    // The size of the strength decides, not its sign: 0.05 is refused while -0.1 is edited.
    struct Case {
        float strength;
        bool edited;
    } cases[] = {{0.05f, false}, {-0.1f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0);
        TKSN_Mesh* mesh = grid->Mesh.get();
        MakeUnion(c.strength);
        TKSN_Morph* morph = CurrentMorph(mesh);
        // Makes sure the union really gave the morph this strength, as otherwise the case would
        // test something else.
        ASSERT_FLOAT_EQ(morph->Strength, c.strength);
        mesh->ResolveAllMorphs = true;
        // Message 1080 from the refused first case would otherwise still be found in the second,
        // where it must not appear.
        Messages.clear();
        SetCulling(1);
        Click(Make<TKSN_BulgeChisel>(), 0, 0);
        const std::vector<float> deltas = Deltas(mesh);
        const bool changed = std::any_of(deltas.begin(), deltas.end(), [](float d) { return d != 0.0f; });
        EXPECT_EQ(changed, c.edited);
        EXPECT_EQ(WasShown(1080), !c.edited);
        grid->Mesh.reset();   // out of the next case's way
    }
}

// A mesh whose current morph the iteration refuses is not post-smoothed
// either: its morph and its positions stay as they were.
TEST_F(ChiselTest, ARefusedMorphIsNotPostSmoothedEither)
{
    // The grid has 21 x 21 = 441 vertices, so a morph lacking 21 of them ends at 420, one grid row
    // short.
    struct Case {
        const char* why;
        float strength;
        int missing;   // vertices the morph lacks
    } cases[] = {{"too weak to edit", 0.05f, 0}, {"shorter than the mesh", 1.0f, 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0, true, Bump);
        TKSN_Mesh* mesh = grid->Mesh.get();
        const int n = mesh->GetVCount();
        MakeUnion(c.strength);
        // An undone edit waits on the redo list; the refused stroke must not cost it.
        Project->SetupUndoForMorphMixerValues(grid, "Mixer");
        NextFrame();
        Project->Undo();
        // The test needs a filled redo list and an empty undo list. A new undo step would then
        // show up at once, and so would the loss of the redo step that recording normally causes.
        ASSERT_NE(Project->RedoList, nullptr);
        ASSERT_EQ(Project->UndoList, nullptr);
        const TKSN_Undo_Node* redo = Project->RedoList;
        TKSN_Morph* morph = CurrentMorph(mesh);
        ASSERT_NE(morph, nullptr);
        morph->SetVCount(n - c.missing);
        mesh->ResolveAllMorphs = true;
        // Post-smoothing at full strength over a bumpy surface would visibly move vertices if it
        // ran, so unchanged positions prove that it was skipped.
        _PostSmoothStrength = 1.0f;
        SetCulling(1);
        const std::vector<float> resolved = Copy(mesh->resolvedVertices, n);
        Click(Make<TKSN_BulgeChisel>(), 0, 0);
        EXPECT_EQ(Project->UndoList, nullptr) << "no empty undo step";
        EXPECT_EQ(Project->RedoList, redo);
        ASSERT_EQ(morph->GetVCount(), n - c.missing);
        // The morph is read directly and up to its own length, because Deltas copies the mesh's
        // full vertex count and would run past the end of the shortened one.
        const float* deltas = morph->GetVertex(0);
        for (int k = 0; k < 3 * (n - c.missing); ++k) ASSERT_EQ(deltas[k], 0.0f) << k / 3;
        for (int k = 0; k < 3 * n; ++k) ASSERT_EQ(mesh->resolvedVertices[k], resolved[size_t(k)]) << k / 3;
        grid->Mesh.reset();   // out of the next case's way
    }
}

// [SECTION] Resurface, the morph and undo

TEST_F(ChiselTest, ResurfacePullsEachVertexOntoTheWeightedPlaneAndKeepsResolvedInStep)
{
    TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0, true, Bump);
    TKSN_Mesh* mesh = grid->Mesh.get();
    MakeUnion(0.5f);
    SetCulling(1);
    auto* resurface = Make<TKSN_ResurfaceChisel>();
    resurface->BuildUp = 0.0f;

    // The footprint and the plane before the stroke.
    const float w = 200.0f / 255.0f;
    std::vector<int> footprint;
    float centre[3] = {0, 0, 0}, normal[3] = {0, 0, 0};
    for (int v = 0; v < mesh->GetVCount(); ++v) {
        const float* p = mesh->resolvedVertices + 3 * v;
        // The limit of 0.25 lies between grid lines and takes in the columns and rows from -0.2 to
        // 0.2, that is 5 x 5 = 25 vertices, with none close enough to the edge for rounding to
        // matter.
        if (std::fabs(p[0]) >= 0.25f || std::fabs(p[1]) >= 0.25f) continue;
        footprint.push_back(v);
        for (int k = 0; k < 3; ++k) {
            centre[k] += p[k];
            normal[k] += mesh->vertexNormals[3 * v + k];
        }
    }
    ASSERT_EQ(footprint.size(), 25u);
    const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    for (int k = 0; k < 3; ++k) {
        // All weights in the footprint are equal, so they cancel out and the weighted centre is
        // the plain average of the 25 positions.
        centre[k] /= 25.0f;
        normal[k] /= length;
    }
    // Taken before the press, because the press already runs the first iteration and moves the
    // vertices the expected values are worked out from.
    const std::vector<float> start = Copy(mesh->resolvedVertices, mesh->GetVCount());

    Press(resurface, 0, 0);
    const std::vector<float> deltas = Deltas(mesh);
    for (int v : footprint) {
        const float* p = start.data() + 3 * v;
        // The signed distance from the vertex to the plane along the plane's normal. A vertex 0.01
        // below the plane gets a delta of 0.784 x 0.01 = 0.00784 up the normal. The morph strength
        // of 0.5 does not enter the delta and shows only in the resolved position, which rises by
        // half of that.
        const float distance = (centre[0] - p[0]) * normal[0] + (centre[1] - p[1]) * normal[1] +
                               (centre[2] - p[2]) * normal[2];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(deltas[3 * v + k], w * distance * normal[k], 1e-6f) << v;
    }
    // Each pass checks first and moves afterwards, so the states covered are those after the press
    // and after the first two moves.
    for (int iteration = 0; iteration < 3; ++iteration) {
        SCOPED_TRACE(iteration);
        const float* morph = CurrentMorph(mesh)->GetVertex(0);
        for (int v = 0; v < mesh->GetVCount(); ++v)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(mesh->resolvedVertices[3 * v + k], mesh->baseVertices[3 * v + k] + 0.5f * morph[3 * v + k],
                            1e-6f);
        Move(resurface, Screen(0.05f * float(iteration + 1)), 0);
    }
    Release(resurface, Screen(0.15f), 0);
}

TEST_F(ChiselTest, ResurfaceOverASingleVertexMovesNothing)
{
    TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0, true, Bump);
    TKSN_Mesh* mesh = grid->Mesh.get();
    MakeUnion();
    // The brush takes in just the vertex at the origin. The plane averaged from one vertex passes
    // through that vertex, so its distance to the plane is 0 and nothing should move.
    SelectionBrushSize = 0.01f;   // 0.02 in the world; the grid's step is 0.1
    SetCulling(1);
    const std::vector<float> before = Copy(mesh->resolvedVertices, mesh->GetVCount());
    Click(Make<TKSN_ResurfaceChisel>(), 0, 0);
    const std::vector<float> after = Copy(mesh->resolvedVertices, mesh->GetVCount());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-7f) << i;
}

TEST_F(ChiselTest, AStrokeRecordsOneMorphNodePerMeshAndOneUndoRestoresTheMorph)
{
    // The left grid ends at x = 0 and the right one starts at x = 0.05, so a stroke starting on x
    // = 0 has both within its reach.
    TKSN_Object* left = MakeGrid("Left", 10, -1, -1, 1, 0, true, Bump);
    TKSN_Object* right = MakeGrid("Right", 10, 0.05f, -1, 1, 0, true, Bump);
    MakeUnion();
    std::vector<std::vector<float>> before;
    for (TKSN_Object* object : {left, right}) {
        float* d = CurrentMorph(object->Mesh.get())->GetVertex(0);
        // The morphs start with a pattern between 0 and 0.006. An undo that merely cleared the
        // deltas would therefore fail.
        for (int i = 0; i < 3 * object->Mesh->GetVCount(); ++i) d[i] = 0.001f * float(i % 7);
        before.push_back(Deltas(object->Mesh.get()));
    }
    NextFrame();
    SetCulling(0);
    auto* resurface = Make<TKSN_ResurfaceChisel>();
    Press(resurface, 0, Screen(-0.5f));
    for (int i = 1; i <= 4; ++i) Move(resurface, Screen(0.05f * float(i)), Screen(-0.5f));
    Release(resurface, Screen(0.2f), Screen(-0.5f));
    EXPECT_NE(Deltas(left->Mesh.get()), before[0]);
    EXPECT_NE(Deltas(right->Mesh.get()), before[1]);
    // The press and four moves make five iterations, yet each mesh adds a single node holding its
    // morph from before the stroke.
    ASSERT_EQ(CountNodes(Project->UndoList), 2);
    for (TKSN_Undo_Node* node = Project->UndoList; node; node = node->Next) EXPECT_EQ(node->Kind, 1002);

    NextFrame();
    Project->Undo();
    // The exact comparison rules out an undo that subtracts the stroke's moves, as that would
    // leave rounding errors.
    EXPECT_EQ(Deltas(left->Mesh.get()), before[0]) << "bit for bit";
    EXPECT_EQ(Deltas(right->Mesh.get()), before[1]);
    EXPECT_EQ(Project->UndoList, nullptr);
}

TEST_F(ChiselTest, ASmartStrokeThatReachesTheModelLateIsStillOneUndoStep)
{
    TKSN_Object* grid = MakeGrid("Grid", 10, -0.5f, -0.5f, 1, 0);
    MakeUnion();
    const std::vector<float> before = Deltas(grid->Mesh.get());
    NextFrame();
    SetCulling(2);
    auto* bulge = Make<TKSN_BulgeChisel>();
    // The grid spans x = -0.5 to 0.5, so smart culling finds no mesh at the press. The step can
    // then be opened only by the later move, and the moves after it must not open another.
    Press(bulge, Screen(-1.5f), 0);   // off the model
    EXPECT_EQ(Project->UndoList, nullptr);
    Move(bulge, Screen(-0.2f), 0);
    Move(bulge, 0, 0);
    Release(bulge, 0, 0);
    EXPECT_NE(Deltas(grid->Mesh.get()), before);
    ASSERT_EQ(CountNodes(Project->UndoList), 1);
    NextFrame();
    Project->Undo();
    EXPECT_EQ(Deltas(grid->Mesh.get()), before);
}

// Without culling every model is visited from the press on, but the step is
// opened by the first change: a stroke that starts off both grids and reaches
// them a few frames later records them together, as one step that one Undo
// takes back; a stroke that never reaches them records nothing and leaves the
// redo list alone.
TEST_F(ChiselTest, AStrokeWithoutCullingRecordsItsStepAtTheFirstChangeAndNoneWithoutOne)
{
    TKSN_Object* left = MakeGrid("Left", 10, -1, -1, 1, 0);
    TKSN_Object* right = MakeGrid("Right", 10, 0.05f, -1, 1, 0);
    MakeUnion();
    const std::vector<float> before[] = {Deltas(left->Mesh.get()), Deltas(right->Mesh.get())};
    // Records a step and undoes it, so that the redo list is filled while the undo list is empty.
    // The idle stroke must leave both as they are.
    Project->SetupUndoForMorphMixerValues(left, "Mixer");
    NextFrame();
    Project->Undo();
    const TKSN_Undo_Node* redo = Project->RedoList;
    ASSERT_NE(redo, nullptr);
    ASSERT_EQ(Project->UndoList, nullptr);
    SetCulling(0);
    auto* bulge = Make<TKSN_BulgeChisel>();

    NextFrame();
    // Both grids end at y = 0, so neither the press at 1.5 nor the move to 1.2 comes near a
    // vertex.
    Press(bulge, 0, Screen(1.5f));   // above both grids
    NextFrame();
    Move(bulge, 0, Screen(1.2f));
    Release(bulge, 0, Screen(1.2f));
    EXPECT_EQ(Project->UndoList, nullptr) << "nothing moved, no step";
    EXPECT_EQ(Project->RedoList, redo);

    NextFrame();
    Press(bulge, 0, Screen(1.5f));
    // The stroke comes down over several frames: 0.6 is still above the grids, 0 is on their top
    // edge and -0.5 is inside. The step must stay a single one although it opens in a later frame
    // than the press.
    for (float y : {0.6f, 0.0f, -0.5f}) {
        NextFrame();
        Move(bulge, 0, Screen(y));
    }
    Release(bulge, 0, Screen(-0.5f));
    EXPECT_NE(Deltas(left->Mesh.get()), before[0]);
    EXPECT_NE(Deltas(right->Mesh.get()), before[1]);
    ASSERT_EQ(CountNodes(Project->UndoList), 2);
    // Undo takes back the nodes that share a step number together. Different numbers here would
    // make the user undo one stroke twice.
    EXPECT_EQ(Project->UndoList->StepNumber, Project->UndoList->Next->StepNumber) << "one step";

    NextFrame();
    Project->Undo();
    EXPECT_EQ(Project->UndoList, nullptr);
    EXPECT_EQ(Deltas(left->Mesh.get()), before[0]);
    EXPECT_EQ(Deltas(right->Mesh.get()), before[1]);
}

// With symmetry on, a stroke on the half it ignores moves nothing, records
// no step and keeps what could be redone; on the master half it moves both.
TEST_F(ChiselTest, WithSymmetryAStrokeOnTheIgnoredHalfRecordsNothing)
{
    TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0);
    TKSN_Mesh* mesh = grid->Mesh.get();
    MakeUnion();
    Project->SetupUndoForMorphMixerValues(grid, "Mixer");
    NextFrame();
    Project->Undo();
    const TKSN_Undo_Node* redo = Project->RedoList;
    ASSERT_NE(redo, nullptr);
    MirrorAboutTheMiddle(grid);   // after the undo, which sets the maps for the tool in hand (none)
    const std::vector<float> before = Deltas(mesh);
    SetCulling(2);
    auto* bulge = Make<TKSN_BulgeChisel>();
    NextFrame();
    // The press is well inside the right half, which the maps treat as the copying side, so no
    // master vertex lies under the brush and nothing changes.
    Press(bulge, Screen(0.5f), 0);
    Move(bulge, Screen(0.5f), Screen(0.1f));
    Release(bulge, Screen(0.5f), Screen(0.1f));
    EXPECT_EQ(Deltas(mesh), before);
    EXPECT_EQ(Project->UndoList, nullptr) << "no empty step";
    EXPECT_EQ(Project->RedoList, redo);

    NextFrame();
    Click(bulge, Screen(-0.5f), 0);
    const std::vector<float> after = Deltas(mesh);
    // The + 2 picks the z component. Mirroring across x = 0 flips x alone, so master and partner
    // must rise by the same amount with the same sign.
    const size_t master = 3 * size_t(VertexAt(mesh, -0.5f, 0)) + 2, partner = 3 * size_t(VertexAt(mesh, 0.5f, 0)) + 2;
    EXPECT_NE(after[master], 0.0f) << "the master half still works";
    EXPECT_FLOAT_EQ(after[partner], after[master]);
    EXPECT_EQ(CountNodes(Project->UndoList), 1);
    // A real change has now been recorded, and what could be redone no longer fits the mesh, so
    // the redo list has to be empty.
    EXPECT_EQ(Project->RedoList, nullptr);
}

// [SECTION] Touchup

TEST_F(ChiselTest, TouchupLeavesFlatAreasAloneAndUnmorphZeroesTheDelta)
{
    SetBrushImage(255);   // weight 1
    struct Case {
        int type;
        bool flat;
    } cases[] = {{TKSN_TouchupChisel::Smooth, true}, {TKSN_TouchupChisel::Sharpen, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TKSN_Object* grid = MakeGrid("Flat", 20, -1, -1, 2, 0);
        TKSN_Mesh* mesh = grid->Mesh.get();
        MakeUnion();
        SetCulling(1);
        auto* touchup = Make<TKSN_TouchupChisel>();
        touchup->TouchupType = c.type;
        const std::vector<float> before = Copy(mesh->resolvedVertices, mesh->GetVCount());
        Click(touchup, 0, 0);
        const std::vector<float> after = Copy(mesh->resolvedVertices, mesh->GetVCount());
        for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-6f) << i;
        grid->Mesh.reset();   // out of the next case's way
    }

    // Smooth does move a bump.
    TKSN_Object* bumpy = MakeGrid("Bumpy", 20, -1, -1, 2, 0);
    TKSN_Mesh* mesh = bumpy->Mesh.get();
    const int peak = VertexAt(mesh, 0, 0);
    MakeUnion();
    TKSN_Morph* morph = CurrentMorph(mesh);
    // Writing to the morph does not move the mesh. The positions have to be resolved and the
    // normals recomputed before the stroke, or the chisel would still work on a flat grid.
    morph->GetVertex(peak)[2] = 0.2f;
    bumpy->ResolveVertices(true);
    mesh->RecalculateNormals(false);
    auto* smooth = Make<TKSN_TouchupChisel>();
    Click(smooth, 0, 0);
    EXPECT_LT(mesh->resolvedVertices[3 * peak + 2], 0.2f);

    // Unmorph at strength 1 and weight 1 brings the listed deltas to zero in one iteration.
    float* d = morph->GetVertex(0);
    // Values from 0 to 0.04 give most vertices a delta to remove. The pointer d leads into the
    // morph itself, so the loop after the click sees the result without fetching it again.
    for (int i = 0; i < 3 * mesh->GetVCount(); ++i) d[i] = 0.01f * float(i % 5);
    bumpy->ResolveVertices(true);
    auto* unmorph = Make<TKSN_TouchupChisel>();
    unmorph->TouchupType = TKSN_TouchupChisel::Unmorph;
    _PostSmoothStrength = 1.0f;   // hidden and unused for Unmorph
    Click(unmorph, 0, 0);
    for (int v = 0; v < mesh->GetVCount(); ++v) {
        const float* p = mesh->baseVertices + 3 * v;
        // Vertices outside the brush keep their deltas and are left out. The 0.25 limit selects
        // the 5 x 5 vertices under the brush.
        if (std::fabs(p[0]) >= 0.25f || std::fabs(p[1]) >= 0.25f) continue;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(d[3 * v + k], 0.0f, 1e-7f) << v;
    }
}

TEST_F(ChiselTest, TouchupParametersFollowTheTypeAndReduceOptionsExcludeEachOther)
{
    auto* touchup = Make<TKSN_TouchupChisel>();
    touchup->UpdateAllParameters();
    EXPECT_EQ(touchup->GetParameterFromPtr(&_PostSmoothStrength), nullptr) << "hidden for Smooth";
    TKSN_Parameter* spreading = nullptr;
    TKSN_Parameter* shrinking = nullptr;
    TKSN_Parameter* list = nullptr;
    // The two reduce options are not entries of the list themselves. They hang on a triplet
    // parameter as its first and second part, so they are reached through it.
    for (TKSN_Parameter* p : *touchup->Parameters) {
        if (p->GetType() == KSN_PARAM_LIST) list = p;
        if (p->GetType() == KSN_PARAM_BOOL_TRIPLET) {
            shrinking = p->First;
            spreading = p->Second;
        }
    }
    ASSERT_NE(list, nullptr);
    ASSERT_NE(spreading, nullptr);
    EXPECT_STREQ(shrinking->GetName(), "Shrinking");
    EXPECT_EQ(spreading->GetData(), &touchup->PreventSpreading);

    // Written straight to the field, which skips the exclusion. Setting the other option through
    // its parameter must then switch this one off, and the second pair of checks tries the
    // opposite direction.
    touchup->PreventShrinking = true;
    KSN_SetParameterValue(spreading, 1);
    EXPECT_TRUE(touchup->PreventSpreading);
    EXPECT_FALSE(touchup->PreventShrinking);
    KSN_SetParameterValue(shrinking, 1);
    EXPECT_TRUE(touchup->PreventShrinking);
    EXPECT_FALSE(touchup->PreventSpreading);

    // Plays the part of the list control: an event with the list's ID, a request code and the
    // chosen index is all the callback is given.
    auto event = std::make_unique<TQOREvent>(nullptr, list->GetID(), KSN_LIST_CHOOSE);
    event->SetIndex(TKSN_TouchupChisel::Smudge);
    // Cleared so that event 431 can only stem from the choice made on the next line.
    Pushed.clear();
    EXPECT_TRUE(TKSN_TouchupChisel::Type_ListFunc(event.get()));
    EXPECT_EQ(touchup->TouchupType, TKSN_TouchupChisel::Smudge);
    EXPECT_TRUE(WasPushed(431));
    // Rebuilds the parameters for the new type. Smudge shows the post-smoothing strength and drops
    // the reduce options, the reverse of Smooth.
    touchup->UpdateAllParameters();
    EXPECT_NE(touchup->GetParameterFromPtr(&_PostSmoothStrength), nullptr);
    EXPECT_EQ(touchup->GetParameterFromPtr(&touchup->PreventSpreading), nullptr);

    // Unmorph is offered disabled on the modelling tab; an unknown index answers "ERROR".
    App->toolTypeTab = KSN_TOOL_TAB_MODELLING;
    auto name = std::make_unique<TQOREvent>(nullptr, list->GetID(), KSN_LIST_ITEM_NAME);
    name->SetIndex(4);
    EXPECT_TRUE(TKSN_TouchupChisel::Type_ListFunc(name.get()));
    // The callback answers in the event itself: a 1 in the first integer marks the entry as
    // disabled, and the name goes into the first string.
    EXPECT_EQ(name->intParameters[0], 1);
    name->SetIndex(9);
    EXPECT_TRUE(TKSN_TouchupChisel::Type_ListFunc(name.get()));
    EXPECT_STREQ(name->GetStringParameter(0), "ERROR");
}

// [SECTION] Bulge and Contour

TEST_F(ChiselTest, BulgeShapesAndTheAltKeyAtThePress)
{
    // Holding Alt at the press reverses the direction. Multiplying z by the expected sign lets one
    // comparison cover both raising and lowering.
    struct Case {
        int type;
        bool alt;
        float sign;   // of the centre vertex's z motion on a grid facing +z
    } cases[] = {
        {TKSN_BulgeChisel::Normal, false, 1},   {TKSN_BulgeChisel::Normal, true, -1},
        {TKSN_BulgeChisel::Mushroom, true, -1}, {TKSN_BulgeChisel::Round, false, 1},
        {TKSN_BulgeChisel::Round, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << (c.alt ? " alt" : ""));
        TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0);
        TKSN_Mesh* mesh = grid->Mesh.get();
        MakeUnion();
        SetCulling(2);
        auto* bulge = Make<TKSN_BulgeChisel>();
        bulge->BulgeType = c.type;
        OS.SetAltHeld(c.alt);
        Click(bulge, 0, 0);
        // The key state is shared, so it is released before the next case, which would otherwise
        // push the wrong way.
        OS.SetAltHeld(false);
        EXPECT_GT(c.sign * mesh->resolvedVertices[3 * VertexAt(mesh, 0, 0) + 2], 1e-4f);
        grid->Mesh.reset();   // out of the next case's way
    }
}

TEST_F(ChiselTest, BulgeSpikeWithoutSharpnessIsNormal)
{
    // The grids are equal apart from their place, with centres at x = -1.3 and x = 1.3. Each is
    // clicked at its own centre, so vertex i of one corresponds to vertex i of the other.
    TKSN_Object* a = MakeGrid("A", 10, -1.8f, -0.5f, 1, 0);
    TKSN_Object* b = MakeGrid("B", 10, 0.8f, -0.5f, 1, 0);
    MakeUnion();
    SetCulling(2);
    auto* normal = Make<TKSN_BulgeChisel>();
    Click(normal, Screen(-1.3f), 0);
    auto* spike = Make<TKSN_BulgeChisel>();
    spike->BulgeType = TKSN_BulgeChisel::Spike;
    spike->Sharpness = 0.0f;
    Click(spike, Screen(1.3f), 0);
    const std::vector<float> da = Deltas(a->Mesh.get()), db = Deltas(b->Mesh.get());
    ASSERT_EQ(da.size(), db.size());
    // Two untouched grids would also match, so the first one must have moved for the comparison to
    // mean anything.
    EXPECT_TRUE(std::any_of(da.begin(), da.end(), [](float d) { return d != 0.0f; }));
    for (size_t i = 0; i < da.size(); ++i) EXPECT_NEAR(da[i], db[i], 1e-6f) << i;
}

TEST_F(ChiselTest, OnlyTheBulgeStrengthGrowsWithTheBrushSize)
{
    auto* bulge = Make<TKSN_BulgeChisel>();
    auto* resurface = Make<TKSN_ResurfaceChisel>();
    SelectionBrushSize = 0.1f;
    // At size 0.1 and zoom 2 the world radius is 0.2, giving 0.2 x 0.1 = 0.02 at strength 1. Size
    // 0.2 gives 0.04. The resurface chisel moves by a share of a measured distance, so its
    // strength does not depend on the size.
    const float bulgeSmall = bulge->GetTotalStrength(), resurfaceSmall = resurface->GetTotalStrength();
    SelectionBrushSize = 0.2f;
    EXPECT_NEAR(bulge->GetTotalStrength(), 2.0f * bulgeSmall, 1e-6f);
    EXPECT_NEAR(bulgeSmall, 0.1f * 2.0f * 0.1f, 1e-6f) << "R x 0.1 x strength; R = 0.1 x the zoom 2";
    EXPECT_EQ(resurface->GetTotalStrength(), resurfaceSmall);
}

TEST_F(ChiselTest, ContourMovesNothingAtThePress)
{
    TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0, true, Bump);
    TKSN_Mesh* mesh = grid->Mesh.get();
    MakeUnion();
    SetCulling(1);
    auto* contour = Make<TKSN_ContourChisel>();
    EXPECT_STREQ(contour->GetName(), "Countour Chisel");
    EXPECT_STREQ(contour->IconName, "Chisel-Countour");
    // The contour works across the direction of motion, and a press has none yet. The move along x
    // then supplies it: vertices above the stroke go down and those below go up.
    Press(contour, 0, 0);
    for (float d : Deltas(mesh)) EXPECT_NEAR(d, 0.0f, 1e-5f);
    Move(contour, Screen(0.1f), 0);   // a motion along x squeezes in y
    const std::vector<float> deltas = Deltas(mesh);
    const int above = VertexAt(mesh, 0.1f, 0.1f), below = VertexAt(mesh, 0.1f, -0.1f);
    EXPECT_LT(deltas[3 * above + 1], 0.0f);
    EXPECT_GT(deltas[3 * below + 1], 0.0f);
    Release(contour, Screen(0.1f), 0);
}

// [SECTION] Post-smoothing, locks and symmetry

TEST_F(ChiselTest, PostSmoothingScalesWithTheWeightBelowATenth)
{
    TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0, true, Bump);
    TKSN_Mesh* mesh = grid->Mesh.get();
    auto* chisel = Make<TKSN_ResurfaceChisel>();
    const int v = VertexAt(mesh, 0.2f, 0.1f);
    // Runs the post-smoothing alone on a hand-made list of one vertex, with the deltas going to a
    // local array. The resolved positions are put back afterwards, so each call starts from the
    // same surface and the results can be compared.
    auto smoothed = [&](float weight, float post) {
        std::vector<float> deltas(3 * size_t(mesh->GetVCount()), 0.0f);
        const std::vector<float> start = Copy(mesh->resolvedVertices, mesh->GetVCount());
        _PostSmoothStrength = post;
        // Resets the count to 0, so the vertex of the previous call does not stay listed beside
        // the new one.
        PrepareAffectedList(mesh);
        AddAffectedVertex(v, weight);
        chisel->PostSmoothMesh(mesh, deltas.data());
        std::copy(start.begin(), start.end(), mesh->resolvedVertices);
        return std::array<float, 3>{deltas[3 * v], deltas[3 * v + 1], deltas[3 * v + 2]};
    };
    // The factor is the weight divided by 0.1, at most 1. A weight of 0.05 gives half the effect,
    // while 0.1 and 1.0 both give all of it.
    const auto full = smoothed(0.1f, 0.8f), half = smoothed(0.05f, 0.8f), heavy = smoothed(1.0f, 0.8f);
    // If the full result were 0, the comparisons below would hold without any smoothing, so it has
    // to be a visible amount first.
    ASSERT_GT(std::fabs(full[2]), 1e-5f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(half[k], 0.5f * full[k], 1e-7f);
        EXPECT_NEAR(heavy[k], full[k], 1e-7f) << "weights of 0.1 and more smooth fully";
    }
    const auto none = smoothed(1.0f, 0.0f);
    EXPECT_EQ(none, (std::array<float, 3>{0, 0, 0}));
}

TEST_F(ChiselTest, LockedAxesHoldInTheDeformationAndThePostSmoothing)
{
    TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0, true, Bump);
    TKSN_Mesh* mesh = grid->Mesh.get();
    MakeUnion();
    SetCulling(1);
    LockAxes[0] = LockAxes[1] = true;
    _PostSmoothStrength = 1.0f;
    auto* bulge = Make<TKSN_BulgeChisel>();
    // On the bumpy grid these normals lean in x and y, so without the locks both the bulge and the
    // smoothing would produce sideways moves.
    bulge->BulgeType = TKSN_BulgeChisel::Mushroom;   // along each tilted normal
    Press(bulge, 0, 0);
    Move(bulge, Screen(0.1f), 0);
    Release(bulge, Screen(0.1f), 0);
    const std::vector<float> deltas = Deltas(mesh);
    bool zMoved = false;
    for (int v = 0; v < mesh->GetVCount(); ++v) {
        // Exactly 0 and not nearly 0: a locked axis must receive no contribution at all, not one
        // that happens to cancel out.
        EXPECT_EQ(deltas[3 * v], 0.0f) << v;
        EXPECT_EQ(deltas[3 * v + 1], 0.0f) << v;
        zMoved |= deltas[3 * v + 2] != 0.0f;
    }
    EXPECT_TRUE(zMoved);
}

TEST_F(ChiselTest, SymmetryMirrorsTheDisplacementToEachPartner)
{
    TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0);
    TKSN_Mesh* mesh = grid->Mesh.get();
    // The helper called next writes into both maps, so they must exist before it runs.
    for (int map = 0; map < 2; ++map)
        ASSERT_NE(mesh->vertexPartners[map], nullptr) << "the mesh keeps one partner map per direction";
    MirrorAboutTheMiddle(grid);
    MakeUnion();
    SetCulling(0);
    auto* smudge = Make<TKSN_TouchupChisel>();
    smudge->TouchupType = TKSN_TouchupChisel::Smudge;
    Press(smudge, 0, 0);
    // The motion has an x and a y part because the mirror treats them differently: x changes sign
    // and y is kept.
    Move(smudge, Screen(0.05f), Screen(0.02f));
    Release(smudge, Screen(0.05f), Screen(0.02f));

    const std::vector<float> deltas = Deltas(mesh);
    const int onPlane = VertexAt(mesh, 0, 0), master = VertexAt(mesh, -0.1f, 0), partner = VertexAt(mesh, 0.1f, 0);
    ASSERT_GT(deltas[3 * master], 0.0f) << "the smudge moves along +x";
    // A vertex on the plane is its own partner. Its x move and the mirrored one are opposite, so x
    // must stay 0 for the two halves to keep meeting there, while y is free to move.
    EXPECT_EQ(deltas[3 * onPlane], 0.0f) << "a vertex on the plane keeps its x";
    EXPECT_GT(deltas[3 * onPlane + 1], 0.0f);
    // The partner lies under the brush as well, and its own smudge would go along +x. The negative
    // value shows that it took the mirrored move of its master instead.
    EXPECT_FLOAT_EQ(deltas[3 * partner], -deltas[3 * master]);
    EXPECT_FLOAT_EQ(deltas[3 * partner + 1], deltas[3 * master + 1]);
}

// The mirror side hidden or locked: the stroke still moves the side under the
// brush, but no masked vertex takes its partner's mirror copy.
TEST_F(ChiselTest, WithSymmetryHiddenOrLockedPartnersStayWhereTheyAre)
{
    for (uint32_t mask : {uint32_t(QORPoly_Hidden), uint32_t(QORPoly_Locked)}) {
        SCOPED_TRACE(mask == QORPoly_Hidden ? "hidden" : "locked");
        TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0);
        TKSN_Mesh* mesh = grid->Mesh.get();
        const int n = mesh->GetVCount();
        // The flag goes to the vertices right of x = 0.05, so each of them is the partner of an
        // unmasked master.
        MirrorAboutTheMiddle(grid, mask);
        MakeUnion();
        SetCulling(0);
        auto* bulge = Make<TKSN_BulgeChisel>();
        const std::vector<float> resolved = Copy(mesh->resolvedVertices, n);
        Press(bulge, Screen(-0.1f), 0);
        Move(bulge, Screen(-0.1f), 0);
        Release(bulge, Screen(-0.1f), 0);

        const std::vector<float> deltas = Deltas(mesh);
        // Had the stroke moved nothing, the masked vertices would pass the checks below without
        // being tested.
        ASSERT_GT(std::fabs(deltas[3 * size_t(VertexAt(mesh, -0.1f, 0)) + 2]), 1e-4f) << "the master side moves";
        int masked = 0;
        for (int v = 0; v < n; ++v) {
            if (!(mesh->VertexInfo[v].Flags & mask)) continue;
            ++masked;
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(deltas[3 * size_t(v) + k], 0.0f) << v;
                ASSERT_EQ(mesh->resolvedVertices[3 * v + k], resolved[size_t(3 * v + k)]) << v;
            }
        }
        EXPECT_GT(masked, 0);
        grid->Mesh.reset();   // out of the next case's way
        // This switch belongs to the project and survives the grid, so it is turned off before the
        // next grid is built.
        Project->UseSymmetry = false;
    }
}

// The symmetry pairs each vertex with the nearest mirrored vertex of the
// other side, however far: a column a hair off the plane pairs with the
// plane's own vertices, and of two columns near one mirrored column both take
// it. A listed vertex or a shared partner must still be listed and moved once.
// The grid is flat and the brush image of one shade, so every vertex a bulge
// reaches rises by the same amount.
TEST_F(ChiselTest, WithSymmetryAPartnerListedAlreadyOrSharedIsListedAndMovedOnce)
{
    // Column 9 normally lies at x = -0.1. Moved to -0.008, its mirror image at 0.008 is nearest to
    // the plane's own column. Column 8 moved to -0.12 mirrors to 0.12, nearest to the column at
    // 0.1, which column 9 at -0.1 also claims.
    struct Case {
        const char* why;
        int column;       // of the grid's 21, moved to x
        float x;
        float partnerX;   // of its partner at y = 0
    } cases[] = {
        {"a column a hair off the plane", 9, -0.008f, 0.0f},
        {"two columns pairing with one", 8, -0.12f, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TKSN_Object* grid = Project->CreateNewObject();
        grid->SetName("Grid");
        auto* mesh = new TKSN_Mesh(grid);
        grid->Mesh.reset(mesh);
        KsnFillQuadGrid(*mesh, 20, [&](int i, int j, float* p) {
            p[0] = i == c.column ? c.x : -1.0f + 0.1f * float(i);
            p[1] = -1.0f + 0.1f * float(j);
            p[2] = 0.0f;
        });
        Finish(grid);
        const int n = mesh->GetVCount();
        grid->SymmetryEnabled = true;
        Project->UseSymmetry = true;
        MakeUnion();
        SetCulling(2);
        auto* bulge = Make<TKSN_BulgeChisel>();
        // Called after the chisel is made, because the maps are chosen for the tool in hand.
        Project->SetActiveSymmetryMapForMesh(mesh);
        ASSERT_NE(mesh->activeVertexPartnerB, nullptr);
        const int master = VertexAt(mesh, c.x, 0.0f), partner = VertexAt(mesh, c.partnerX, 0.0f);
        ASSERT_EQ(mesh->activeVertexPartnerB[master], partner) << "the pairing the case is about";

        // The press at the origin covers both sides, so a partner can be listed on its own account
        // as well as through its master. The list is read before the release, while it still holds
        // this iteration.
        Press(bulge, 0, 0);
        std::vector<int> listed(size_t(n), 0);
        for (int k = 0; k < gAffectedVertexCount; ++k) ++listed[size_t(gAffectedVertices[k].Vertex)];
        EXPECT_EQ(listed[size_t(partner)], 1);
        // A maximum of 1 means no vertex appears twice. A duplicate entry would be moved once per
        // appearance.
        EXPECT_EQ(*std::max_element(listed.begin(), listed.end()), 1);
        Release(bulge, 0, 0);

        const std::vector<float> deltas = Deltas(mesh);
        // The amount the master rose serves as the measure for the whole mesh. A vertex that was
        // moved twice would show about double this value.
        const float raised = deltas[3 * size_t(master) + 2];
        ASSERT_GT(raised, 1e-4f);
        EXPECT_FLOAT_EQ(deltas[3 * size_t(partner) + 2], raised);
        int moved = 0;
        for (int v = 0; v < n; ++v)
            if (deltas[3 * size_t(v) + 2] != 0.0f) {
                ++moved;
                EXPECT_FLOAT_EQ(deltas[3 * size_t(v) + 2], raised) << v;
            }
        // Guards against a stroke that touched too few vertices to include the contested pairs.
        EXPECT_GE(moved, 20);
        grid->Mesh.reset();   // out of the next case's way
    }
}

// With Shift held the smart culling keeps the last iteration's list, which
// by then holds the mirror partners too.
TEST_F(ChiselTest, WithSymmetryAnIterationOnTheStickyListMirrorsLikeTheFirst)
{
    TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0);
    TKSN_Mesh* mesh = grid->Mesh.get();
    const int n = mesh->GetVCount();
    grid->SymmetryEnabled = true;
    Project->UseSymmetry = true;
    MakeUnion();
    SetCulling(2);
    auto* smudge = Make<TKSN_TouchupChisel>();
    smudge->TouchupType = TKSN_TouchupChisel::Smudge;
    Project->SetActiveSymmetryMapForMesh(mesh);
    Press(smudge, 0, 0);
    // The press has built the list and added the partners to it. With Shift held the move works
    // from that same list, so it must neither add the partners again nor treat them as masters.
    ShiftDown = true;
    Move(smudge, Screen(0.05f), Screen(0.02f));
    std::vector<int> listed(size_t(n), 0);
    for (int k = 0; k < gAffectedVertexCount; ++k) ++listed[size_t(gAffectedVertices[k].Vertex)];
    EXPECT_EQ(*std::max_element(listed.begin(), listed.end()), 1);
    Release(smudge, Screen(0.05f), Screen(0.02f));
    // The Shift state is shared, so it is released before the results are checked and later tests
    // run.
    ShiftDown = false;

    const std::vector<float> deltas = Deltas(mesh);
    ASSERT_GT(deltas[3 * size_t(VertexAt(mesh, -0.1f, 0.0f))], 0.0f) << "the smudge moves along +x";
    for (int v = 0; v < n; ++v) {
        const float* p = mesh->baseVertices + 3 * v;
        // For a vertex in the middle column the mirror is the vertex itself, so the x check then
        // demands a move of 0.
        const int mirror = VertexAt(mesh, -p[0], p[1]);
        EXPECT_NEAR(deltas[3 * size_t(v)], -deltas[3 * size_t(mirror)], 1e-7f) << v;
        EXPECT_NEAR(deltas[3 * size_t(v) + 1], deltas[3 * size_t(mirror) + 1], 1e-7f) << v;
    }
}

// [SECTION] The right button, undo steps and shading

// Every change of the mesh is a stroke of its own: a right drag before or
// after a stroke changes nothing and records nothing, and a later stroke is
// its own undo step, so one undo takes back the second stroke alone.
TEST_F(ChiselTest, ARightDragChangesNothingAndEachStrokeIsItsOwnUndoStep)
{
    TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0, true, Bump);
    TKSN_Mesh* mesh = grid->Mesh.get();
    MakeUnion();
    SetCulling(2);
    auto* bulge = Make<TKSN_BulgeChisel>();
    // A full drag with button 2: the press passes 0 as its state and the release passes 1. The
    // moves between are the same calls a left stroke makes, so the chisel has to remember that no
    // left press came first.
    auto rightDrag = [&](float y) {
        bulge->OnMouse(nullptr, View, 2, 0, 0, y);
        for (int i = 1; i <= 3; ++i) Move(bulge, Screen(0.05f * float(i)), y);
        bulge->OnMouse(nullptr, View, 2, 1, Screen(0.15f), y);
    };
    // Takes positions and deltas together, so a change to either one counts as a difference.
    auto state = [&] { return std::make_pair(Copy(mesh->resolvedVertices, mesh->GetVCount()), Deltas(mesh)); };

    const auto start = state();
    rightDrag(0);
    EXPECT_EQ(state(), start) << "before any stroke";
    EXPECT_EQ(Project->UndoList, nullptr);

    NextFrame();
    Press(bulge, 0, 0);
    Move(bulge, Screen(0.1f), 0);
    Release(bulge, Screen(0.1f), 0);
    const auto first = state();
    ASSERT_NE(first, start);
    ASSERT_EQ(CountNodes(Project->UndoList), 1);

    NextFrame();
    rightDrag(Screen(0.3f));
    EXPECT_EQ(state(), first) << "after the stroke";
    EXPECT_EQ(CountNodes(Project->UndoList), 1);
    // A stroke left open here would let the next one join its undo step.
    EXPECT_FALSE(Project->IsDeforming());

    NextFrame();
    Press(bulge, 0, Screen(-0.4f));
    Move(bulge, Screen(0.1f), Screen(-0.4f));
    Release(bulge, Screen(0.1f), Screen(-0.4f));
    const auto second = state();
    ASSERT_NE(second, first);
    EXPECT_EQ(CountNodes(Project->UndoList), 2);

    NextFrame();
    Project->Undo();
    // The morph is restored from its recorded copy and must match exactly. The positions are
    // computed from the morph again, so they are allowed a small rounding difference.
    EXPECT_EQ(state().second, first.second) << "the morph, bit for bit";
    for (size_t i = 0; i < first.first.size(); ++i) ASSERT_NEAR(state().first[i], first.first[i], 1e-6f) << i;
    NextFrame();
    Project->Redo();
    EXPECT_EQ(state().second, second.second);
}

// The shading follows each iteration: the normals after a stroke are the
// ones the whole-mesh pass gives for the same shape (so undo and redo, which
// run that pass, give back the same picture), and every polygon that has a
// corner whose normal changed has its node's cached drawing dropped.
TEST_F(ChiselTest, AnIterationLeavesTheWholeMeshNormalsAndDropsEveryNodeTheyChange)
{
    // 60 cells a side give 3600 polygons, enough for an octree with many leaves. With just a few,
    // nearly all would be touched by the brush and a missed neighbour would go unnoticed.
    TKSN_Object* grid = MakeGrid("Grid", 60, -1, -1, 2, 0, true, Bump);
    TKSN_Mesh* mesh = grid->Mesh.get();
    MakeUnion();
    SetCulling(1);
    auto* bulge = Make<TKSN_BulgeChisel>();
    Press(bulge, 0, 0);
    ASSERT_TRUE(mesh->IsOctreeValid());
    ASSERT_GT(mesh->leafList.size(), 4u);
    for (float x : {0.02f, 0.05f, 0.09f}) {
        SCOPED_TRACE(x);
        const std::vector<float> normalsBefore = Copy(mesh->vertexNormals, mesh->GetVCount());
        // Marks each node of the tree as having a valid cached drawing. Any flag found cleared
        // after the move was therefore cleared by that move.
        std::vector<TQOROctreeNode<int>*> stack{mesh->octreeRoot.get()};
        while (!stack.empty()) {
            TQOROctreeNode<int>* node = stack.back();
            stack.pop_back();
            node->Flags |= QOROctree_DisplacementValid;
            for (auto& child : node->Children)
                if (child) stack.push_back(child.get());
        }
        Move(bulge, x, 0);

        // The normals left by the iteration are copied before the whole-mesh pass, which
        // overwrites the same array.
        const std::vector<float> normals = Copy(mesh->vertexNormals, mesh->GetVCount());
        mesh->RecalculateNormals(false);
        const std::vector<float> whole = Copy(mesh->vertexNormals, mesh->GetVCount());
        for (size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(normals[i], whole[i], 1e-5f) << "value " << i;

        int changed = 0;
        for (int v = 0; v < mesh->GetVCount(); ++v) {
            bool moved = false;
            for (int k = 0; k < 3; ++k) moved |= std::fabs(normals[3 * v + k] - normalsBefore[3 * v + k]) > 1e-6f;
            if (!moved) continue;
            ++changed;
            // The row starts with its length: row[0] is the number of polygons around the vertex
            // and their indices follow from row[1], so the loop runs from 1 up to and including
            // row[0].
            const int* row = mesh->vertexPolygons[v];
            for (int j = 1; j <= row[0]; ++j) {
                TQOROctreeNode<int>* leaf = mesh->leafList[size_t(mesh->polygonLeafIndex[row[j]])];
                // The walk goes from the polygon's leaf to the root, because a valid flag on an
                // ancestor would keep an old drawing alive even with the leaf's own flag cleared.
                for (TQOROctreeNode<int>* node = leaf; node; node = node->Parent)
                    ASSERT_FALSE(node->Flags & QOROctree_DisplacementValid)
                        << "vertex " << v << ", polygon " << row[j] << " kept its cached drawing";
            }
        }
        EXPECT_GT(changed, 0);
    }
    Release(bulge, Screen(0.09f), 0);
}

// [SECTION] Subdivision levels

// A subdivision level whose polygon 4 p + k stems from the owner's polygon p.
class TLevel : public TKSN_MeshRoot {
public:
    // Integer division maps each group of four to one owner polygon: level polygons 4 to 7 all
    // give 1.
    int GetOwnerIP(int polygon) override { return polygon / 4; }
};

TEST_F(ChiselTest, APickOnASubdivisionLevelEditsTheOwnerMeshsMorph)
{
    TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0);
    TKSN_Mesh* mesh = grid->Mesh.get();
    TLevel level;
    level.SetOwnerMesh(mesh);
    // The pick now reports the level in place of the mesh. The stroke has to go from there to the
    // owner, whose morph is the one to edit.
    PickLevel = &level;
    MakeUnion();
    SetCulling(2);
    auto* bulge = Make<TKSN_BulgeChisel>();
    Click(bulge, 0, 0);
    // The level is a local object, so the shared pointer to it is cleared before it goes out of
    // scope.
    PickLevel = nullptr;
    // The culling must have settled on the owner mesh and not on the level that was picked.
    EXPECT_EQ(SmartCulling_Mesh, static_cast<TKSN_MeshRoot*>(mesh));
    EXPECT_GT(Deltas(mesh)[3 * VertexAt(mesh, 0, 0) + 2], 0.0f);
    EXPECT_TRUE(mesh->GetCustomBooleanProperty(KSN_BRUSH_V4_TOUCHED));
}

} // namespace

// [SECTION] Welded seams

// A grid cut along its middle row as a figure's body parts are: the upper
// polygons take copies of the row's vertices, welded to the originals. A
// stroke across the seam moves the masters through the weld; when it ends
// every copy has its master's move too, in the morph or in the base, so the
// mesh read without the weld (the files written from it) holds no tear.
TEST_F(ChiselTest, AStrokeAcrossAWeldedSeamMovesEachCopyWithItsMaster)
{
    for (const bool modelling : {false, true}) {
        SCOPED_TRACE(modelling ? "modelling tab" : "morph tab");
        App->toolTypeTab = modelling ? KSN_TOOL_TAB_MODELLING : 0;
        TKSN_Object* grid = MakeGrid("Grid", 20, -1, -1, 2, 0);
        TKSN_Mesh* mesh = grid->Mesh.get();
        const int original = mesh->GetVCount();
        std::vector<int> masters;
        for (int v = 0; v < original; ++v)
            if (std::fabs(mesh->baseVertices[3 * v + 1]) < 1e-4f) masters.push_back(v);
        ASSERT_EQ(masters.size(), 21u);
        mesh->SetVertexCount(original + int(masters.size()));
        // Copy k sits at index original + k, 441 + k here, and points to master k. The later steps
        // rely on this order to get from one to the other.
        for (size_t k = 0; k < masters.size(); ++k) {
            const int copy = original + int(k);
            std::copy_n(mesh->baseVertices + 3 * masters[k], 3, mesh->baseVertices + 3 * copy);
            mesh->VertexInfo[copy].WeldMaster = masters[k];
        }
        for (int p = 0; p < mesh->GetPCount(); ++p) {
            TQORPolygon& polygon = mesh->Polygons[p];
            // The sum of the corners' y tells the side: a polygon just above the row adds up to
            // 0.2 and one just below to -0.2. The upper ones are switched to the copies, so
            // without the weld the two halves share no vertex.
            float y = 0;
            for (int c = 0; c < polygon.Count; ++c) y += mesh->baseVertices[3 * polygon.Points[c].V + 1];
            if (y <= 0) continue;
            for (int c = 0; c < polygon.Count; ++c) {
                const auto found = std::find(masters.begin(), masters.end(), polygon.Points[c].V);
                if (found != masters.end()) polygon.Points[c].V = original + int(found - masters.begin());
            }
        }
        // Set before Finish, so that what is built there already takes the weld into account.
        mesh->Welded = true;
        Finish(grid);
        MakeUnion();
        SetCulling(2);

        auto* bulge = Make<TKSN_BulgeChisel>();
        Press(bulge, Screen(-0.3f), Screen(-0.2f));
        // The stroke runs diagonally from (-0.3, -0.2) to (0.1, 0.2) and crosses the seam at x =
        // -0.1, with iterations on both sides of it.
        for (int i = 1; i <= 4; ++i) Move(bulge, Screen(-0.3f + 0.1f * float(i)), Screen(-0.2f + 0.1f * float(i)));
        Release(bulge, Screen(0.1f), Screen(0.2f));

        // The edit goes to the base on the modelling tab and to the morph's deltas otherwise, so
        // that is where the copies have to match.
        const float* moved = modelling ? mesh->baseVertices : CurrentMorph(mesh)->GetVertex(0);
        int seamMoves = 0;
        for (size_t k = 0; k < masters.size(); ++k) {
            const int copy = original + int(k);
            for (int c = 0; c < 3; ++c) {
                // Exact equality, since even a rounding difference between copy and master would
                // open a crack along the seam.
                EXPECT_EQ(moved[3 * copy + c], moved[3 * masters[k] + c]) << "seam vertex " << k;
                EXPECT_EQ(mesh->resolvedVertices[3 * copy + c], mesh->resolvedVertices[3 * masters[k] + c]);
            }
            seamMoves += std::fabs(mesh->resolvedVertices[3 * masters[k] + 2]) > 1e-4f;
        }
        // Copies and masters that never moved would match as well, so more than one seam vertex
        // must have risen or sunk noticeably.
        EXPECT_GT(seamMoves, 1) << "the stroke crossed the seam";
        grid->Mesh.reset();   // out of the next case's way
    }
}
