// A seeded random soak of every edit that records undo: strokes, commands and
// idle passes, with Undo and Redo between them, then everything undone and
// redone. After every action both lists are checked and every undo and redo
// must give back the document it returns to, bit for bit; a failure is
// shrunk to the shortest list of actions that still fails.
#include "KSN_UndoSoakFixture.h"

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
TEST_F(UndoSoakFixture, DebugPrepare)
{
    TKSN_ViewportPanel* p = MainPanel();
    TKSN_Viewport* v = p->GetViewport();
    std::printf("panel %d %d %d %d viewport %p current %p win %d %d\n", p->AbsX, p->AbsY, p->Width, p->Height, (void*)v,
                (void*)Project->GetCurrentViewport(), v ? v->WindowWidth : -1, v ? v->WindowHeight : -1);
    std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(BallMesh()->GetMorphList());
    for (TKSN_Morph* m : *morphs) std::printf("morph %s\n", m->GetName());
    std::printf("tab %d union %u current tool %s\n", App->GetToolTypeTab(), Project->GetCurrentMorphUnionID(), App->currentTool ? App->currentTool->GetName() : "-");
    Project->OnSingleViewportChanged(v);
    TKSN_MeshRoot* hit = nullptr;
    int polygon = -1;
    float point[3];
    const bool picked = Project->GetClosestPolygonAndMesh(v, hit, polygon, 0.0f, 0.0f, false, false, point);
    std::printf("picked %d polygon %d; bounds %g %g %g .. %g %g %g\n", int(picked), polygon, BallMesh()->boundsMin[0], BallMesh()->boundsMin[1], BallMesh()->boundsMin[2], BallMesh()->boundsMax[0], BallMesh()->boundsMax[1], BallMesh()->boundsMax[2]);
    float p3[3] = {0, 0, 0}, out[3];
    KSN_TransformPoint(v->CombinedMatrix, p3, out);
    std::printf("origin on screen %g %g %g; zoom %g\n", out[0], out[1], out[2], v->GetZoomFactor());
    g_Printed.clear();
    Press(PixelX(0), PixelY(0));
    TGui_Node* down = W().GetOnMouseDownNode();
    std::printf("pressed at %d %d: node %s %p panel %p\n", PixelX(0), PixelY(0), down ? down->GetName() : "-", (void*)down, (void*)MainPanel());
    for (TGui_Node* n = down; n; n = n->Parent) std::printf("  %s '%s' %d %d %d %d shown %d\n", typeid(*n).name(), n->GetName(), n->AbsX, n->AbsY, n->Width, n->Height, int(n->Shown));
    Release(PixelX(0), PixelY(0));
    Stroke(0.0f, 0.0f, {{0.05f, 0.0f}, {0.1f, 0.0f}});
    for (auto& l : g_Printed) std::printf("printed: %s\n", l.c_str());
    std::printf("undo list %s\n", ListKinds(Project->UndoList).c_str());
}
