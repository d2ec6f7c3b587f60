// A seeded random soak of every edit that records undo: strokes, commands and
// idle passes, with Undo and Redo between them, then everything undone and
// redone. After every action both lists are checked and every undo and redo
// must give back the document it returns to, bit for bit; a failure is
// shrunk to the shortest list of actions that still fails.
#include "KSN_UndoSoakFixture.h"

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

using namespace ksn_soak;

namespace {

// How often each kind of action comes, in the order of the kinds.
const std::vector<int> kKindWeights = {
    10,   // chisel stroke
    6,    // deformer drag
    6,    // sculpt stroke
    6,    // selection command
    4,    // hide/lock command
    4,    // polygon-layer command
    3,    // material command
    3,    // group command
    3,    // map command
    2,    // morph command
    2,    // idle pass
    2,    // initialize object
    12,   // Undo
    8,    // Redo
    6,    // paint stroke
    4,    // selection brush stroke
    3,    // object transform
    3,    // touch-up model edit
    2,    // paint setup wizard
    2,    // subdivide
    2,    // polygon reduction
    3,    // bleed maps command
    2,    // extrude
    2,    // symmetry utility
    3,    // modelling click
    2,    // tile preset
    3,    // Faceloom button
    3,    // morph strength
    2,    // selection type
    2,    // symmetric morph
    2,    // transform reset
    3,    // Manager select command
    2,    // picker click
    2,    // displacement bake
    2,    // material paste
    2,    // morph spawn or duplicate
    2,    // strength limit
    2,    // material rename
    2,    // morph deletion
    2,    // group rename
    2,    // morph set merge
    2,    // preset store
    2,    // weld or unweld
    2,    // symmetric selection
    3,    // polygon-layer edit
    2,    // create new morph
    2,    // layer set read
    2,    // morph target import
    0,    // selection set merge (replayed only: merged Faceloom parts meet the head tool's filing, no step)
};

struct TSoakCase {
    uint32_t Seed;
    int Steps;
    int UndoLimit;   // megabytes
};

std::string SoakName(const ::testing::TestParamInfo<TSoakCase>& info)
{
    return "Seed" + std::to_string(info.param.Seed) + "_" + std::to_string(info.param.Steps) + "Steps_Limit" +
           std::to_string(info.param.UndoLimit) + "MB";
}

class UndoSoak : public UndoSoakFixture, public ::testing::WithParamInterface<TSoakCase> {};

TEST_P(UndoSoak, EveryUndoAndRedoGivesBackExactlyWhatWasThere)
{
    const TSoakCase c = GetParam();
    App->undoLimit = c.UndoLimit;
    const std::vector<TAction> actions = RandomActions(c.Seed, c.Steps, kKindWeights);
    const TOutcome outcome = Run(actions);
    if (!outcome.Failed) return;
    const std::string failure = "seed " + std::to_string(c.Seed) + " failed at action " +
                                std::to_string(outcome.FailedAt) + " (" + KindName(actions[outcome.FailedAt < actions.size() ? outcome.FailedAt : 0].Kind) +
                                "):\n" + outcome.Message;
    const int limit = c.UndoLimit;
    std::string shrunk;
    {
        // Replays start from the same document with the same limit.
        auto replay = [&] { App->undoLimit = limit; };
        replay();
        shrunk = Shrink(actions, outcome);
    }
    FAIL() << failure << "\n" << shrunk;
}

INSTANTIATE_TEST_SUITE_P(Short, UndoSoak,
                         ::testing::Values(TSoakCase{1, 200, 1024}, TSoakCase{2, 200, 1024}, TSoakCase{3, 200, 1024},
                                           TSoakCase{4, 200, 1024}, TSoakCase{5, 200, 1024}, TSoakCase{6, 200, 1024},
                                           TSoakCase{7, 200, 1024}, TSoakCase{8, 200, 1024}, TSoakCase{9, 200, 1024},
                                           TSoakCase{10, 200, 1024}, TSoakCase{11, 200, 1}, TSoakCase{12, 200, 1}),
                         SoakName);

// The long runs carry the "soak" label (see CMakeLists.txt).
INSTANTIATE_TEST_SUITE_P(Long, UndoSoak,
                         ::testing::Values(TSoakCase{101, 2000, 1024}, TSoakCase{102, 2000, 1024},
                                           TSoakCase{103, 2000, 1}),
                         SoakName);

} // namespace

// New seeds for a longer soak by hand: KSN_SOAK_SEEDS="first-last" (or one
// seed) runs each seed's random list of KSN_SOAK_STEPS actions (400 unless
// set) with the undo limit KSN_SOAK_LIMIT (megabytes, 1024 unless set), each
// from a fresh start; every failure is shrunk and reported, and the run goes
// on with the next seed.
TEST_F(UndoSoakFixture, RunsTheSeedsGivenInTheEnvironment)
{
    const char* seeds = std::getenv("KSN_SOAK_SEEDS");
    if (!seeds) GTEST_SKIP() << "KSN_SOAK_SEEDS not set";
    const std::string range = seeds;
    const size_t dash = range.find('-');
    const uint32_t first = uint32_t(std::stoul(range.substr(0, dash)));
    const uint32_t last = dash == std::string::npos ? first : uint32_t(std::stoul(range.substr(dash + 1)));
    const char* stepsText = std::getenv("KSN_SOAK_STEPS");
    const int steps = stepsText ? std::atoi(stepsText) : 400;
    const char* limitText = std::getenv("KSN_SOAK_LIMIT");
    const int limit = limitText ? std::atoi(limitText) : 1024;
    for (uint64_t seed64 = first; seed64 <= last; ++seed64) {
        const uint32_t seed = uint32_t(seed64);
        if (seed != first) Restart();
        App->undoLimit = limit;
        std::printf("seed %u, %d steps, limit %d MB\n", seed, steps, limit);
        std::fflush(stdout);
        const std::vector<TAction> actions = RandomActions(seed, steps, kKindWeights);
        const TOutcome outcome = Run(actions);
        if (!outcome.Failed) continue;
        const std::string failure = "seed " + std::to_string(seed) + " failed at action " +
                                    std::to_string(outcome.FailedAt) + " (" +
                                    KindName(actions[outcome.FailedAt < actions.size() ? outcome.FailedAt : 0].Kind) +
                                    "):\n" + outcome.Message;
        Restart();
        App->undoLimit = limit;
        const std::string shrunk = Shrink(actions, outcome);
        ADD_FAILURE() << failure << "\n" << shrunk;
        std::fflush(stdout);
    }
}

// A list of actions given as KSN_SOAK_REPLAY="kind:seed kind:seed ..." is
// replayed alone (with KSN_SOAK_TRACE set, every step is printed): how a
// shrunk failure is looked into.
TEST_F(UndoSoakFixture, ReplaysAGivenList)
{
    const char* list = std::getenv("KSN_SOAK_REPLAY");
    if (!list) GTEST_SKIP() << "KSN_SOAK_REPLAY not set";
    std::vector<TAction> actions;
    std::istringstream in(list);
    for (std::string item; in >> item;) {
        const size_t colon = item.find(':');
        actions.push_back({std::stoi(item.substr(0, colon)), uint32_t(std::stoul(item.substr(colon + 1)))});
    }
    if (const char* limit = std::getenv("KSN_SOAK_LIMIT")) App->undoLimit = std::atoi(limit);
    const TOutcome outcome = Run(actions);
    EXPECT_FALSE(outcome.Failed) << "failed at action " << outcome.FailedAt << ":\n" << outcome.Message;
}

// Undoing the paint set-up wizard's step deletes the maps it made and, as
// undoing a modelling step does, takes the redo list with it: the way back
// from this run leaves nothing to redo up to the newest document. The way
// back is then checked step by step, and the run passes.
TEST_F(UndoSoakFixture, AWayBackThatLeavesNoRedoToTheNewestDocumentIsCheckedStepByStep)
{
    App->undoLimit = 1;
    const std::vector<TAction> actions = {{kSelectionCommand, 3202980402u}, {kPaintWizard, 3656779506u},
                                          {kSculptStroke, 65915984u},       {kSymmetricMorph, 489117396u},
                                          {kHideLockCommand, 2367377727u}};
    const TOutcome outcome = Run(actions);
    EXPECT_FALSE(outcome.Failed) << "failed at action " << outcome.FailedAt << ":\n" << outcome.Message;
}

// Shrunk runs that once failed, kept as they were found.
TEST_F(UndoSoakFixture, KnownRunsUndoAndRedoExactly)
{
    struct TKnownRun {
        const char* What;
        int UndoLimit;   // megabytes
        std::vector<TAction> Actions;
    };
    const TKnownRun runs[] = {
        // The whole ball subdivided has as many vertices as its dropped
        // level had; the sculpt brush, still current, then took the level's
        // map for the ball's own and a click on the view moved vertices that
        // the layer command's resolve put back, with no step to undo.
        {"subdivided ball, a click of the sculpt brush, a layer command", 1,
         {{kSubdivide, 1268782207u}, {kMaterialCommand, 1424896379u}, {kPolygonLayerCommand, 3912872594u}}},
        // Select Center switched to vertex selection before recording, so
        // Undo could not give back the weights of locked polygons.
        {"Select Center from polygon selection over a locked layer", 1024,
         {{kSelectionType, 999061664u},
          {kObjectTransform, 3935165846u},
          {kPolygonLayerCommand, 2369712119u},
          {kSymmetryUtility, 2590617901u}}},
        // Taking the selection out of a layer rebuilt the selected lists,
        // which rewrote polygon weights, and recorded no selection.
        {"the selection taken out of a layer after hiding, a picker click and an Undo", 1024,
         {{kExtrude, 4262471903u},
          {kSelectionType, 3422293529u},
          {kHideLockCommand, 2783345391u},
          {kObjectTransform, 4134096481u},
          {kUndo, 2179756054u},
          {kPickerClick, 3458725929u},
          {kPolygonLayerCommand, 2250164206u}}},
        // Unlock All after the same start: no selection was recorded either.
        {"Unlock All after locking, hiding, a picker click and an Undo", 1024,
         {{kExtrude, 4262471903u},
          {kSelectionType, 3422293529u},
          {kHideLockCommand, 2783345391u},
          {kObjectTransform, 4134096481u},
          {kUndo, 2179756054u},
          {kPickerClick, 3458725929u},
          {kHideLockCommand, 709885588u}}},
        // A group picked in vertex selection weighed the corners it shares
        // with a locked patch; a modelling click, and its Undo after it,
        // cleared them again with the locked layers' update.
        {"a group picked next to a locked patch, then a modelling click", 1024,
         {{kSelectionBrushStroke, 4161580030u},
          {kHideLockCommand, 2886364418u},
          {kPickerClick, 761711179u},
          {kModelClick, 1571700100u}}},
        // A Delete Vertices click from polygon selection switched to vertex
        // selection before recording the cleared selection: Undo gave back
        // polygon weights derived from the vertices, not the painted ones.
        {"a Delete Vertices click after painting a polygon selection", 1024,
         {{kPickerClick, 1872536819u},
          {kSubdivide, 1099668360u},
          {kPolygonReduction, 3806031610u},
          {kSelectionType, 3005544884u},
          {kSelectionBrushStroke, 4100338921u},
          {kModelClick, 4238311186u}}},
        // Select Material(s) in vertex selection weighed the corners a
        // material's polygons share with a locked layer; the reduction's
        // layer update cleared them, and so did its Undo.
        {"a material selected beside a locked layer, then a polygon reduction", 1024,
         {{kManagerSelectCommand, 3703965131u},
          {kPolygonLayerCommand, 2386483577u},
          {kPolygonLayerCommand, 445875715u},
          {kManagerSelectCommand, 4194474180u},
          {kPolygonReduction, 2851526709u},
          {kDeformerDrag, 1310301326u}}},
        // Select Layer(s) in vertex selection weighed the corners the layer's
        // polygons share with a locked patch; the Undo of a layer rename
        // after it cleared them with the locked layers' update.
        {"a layer selected beside a locked patch, then a layer rename and its Undo", 1024,
         {{kExtrude, 3627203716u},
          {kHideLockCommand, 3359634070u},
          {kPolygonLayerCommand, 1207349451u},
          {kPolygonLayerEdit, 952641395u}}},
        // A merged selection set recorded nothing: Undo took back the step
        // before it and left the set's selections in place. (The random runs
        // leave the merge out: merged head-tool parts meet its filing, which
        // records no step.)
        {"a selection set merged twice around a sculpt stroke, Undo and Redo", 1024,
         {{kSelectionSetMerge, 1u},
          {kSculptStroke, 2u},
          {kSelectionSetMerge, 3u},
          {kUndo, 4u},
          {kUndo, 5u},
          {kRedo, 6u},
          {kUndo, 7u},
          {kUndo, 8u}}},
        // Paste Material recorded nothing: Undo took back the step before it.
        {"Paste Material over another material, a sculpt stroke, Paste Material", 1024,
         {{kMaterialPaste, 1u}, {kSculptStroke, 11u}, {kMaterialPaste, 21u}}},
        // Spawn, Duplicate and a strength limit typed past the strength
        // recorded nothing: Undo took back the chisel stroke before them.
        {"a chisel stroke, Spawn or Duplicate, a strength limit, Undo and Redo", 1024,
         {{kChiselStroke, 1u},
          {kMorphCreation, 1u},
          {kMorphCreation, 2u},
          {kStrengthLimit, 3u},
          {kUndo, 4u},
          {kStrengthLimit, 5u},
          {kMorphCreation, 6u},
          {kUndo, 7u},
          {kUndo, 8u},
          {kRedo, 9u},
          {kStrengthLimit, 10u}}},
        // Rename Material recorded nothing either.
        {"Rename Material, a sculpt stroke, Rename Material", 1024,
         {{kMaterialRename, 1u}, {kSculptStroke, 11u}, {kMaterialRename, 6u}}},
        // Delete on a union or a morph recorded nothing: Undo took back the
        // chisel stroke before it, and the morph with its sculpt was lost.
        {"a chisel stroke, Spawn, Delete on a union or a morph, Undo and Redo", 1024,
         {{kChiselStroke, 1u},
          {kMorphCreation, 1u},
          {kMorphDeletion, 1u},
          {kMorphDeletion, 2u},
          {kUndo, 3u},
          {kRedo, 4u},
          {kUndo, 5u},
          {kMorphDeletion, 3u},
          {kUndo, 6u},
          {kUndo, 7u}}},
    };
    bool fresh = true;
    for (const TKnownRun& run : runs) {
        SCOPED_TRACE(run.What);
        if (!fresh) Restart();
        fresh = false;
        App->undoLimit = run.UndoLimit;
        const TOutcome outcome = Run(run.Actions);
        EXPECT_FALSE(outcome.Failed) << "failed at action " << outcome.FailedAt << ":\n" << outcome.Message;
    }
}

// A moved, turned or scaled object is placed by its transform alone: resolving
// it again (as any later edit or its undo does) puts every vertex where the
// tool left it, to the bit.
TEST_F(UndoSoakFixture, ATransformedObjectResolvesAgainToTheSamePositions)
{
    SetMode(1);
    for (TKSN_Tool* tool : TransformTools()) {
        UseTool(tool);
        for (int round = 0; round < 2; ++round) {
            std::mt19937 rng(7u + unsigned(round));
            ASSERT_TRUE(RandomStroke(rng, PastTheClickGate));
            const TDocumentState placed = CaptureState();
            Ball()->ResolveVertices(true);
            Project->OnShapeChanged(Ball(), true, true);
            const TDocumentState again = CaptureState();
            EXPECT_TRUE(placed == again) << tool->IconName << ", round " << round << ":\n"
                                         << placed.Difference(again);
        }
    }
}
