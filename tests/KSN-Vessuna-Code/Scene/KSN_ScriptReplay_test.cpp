/*
 * Runs hand-written operation streams through a vertex adjustment script and checks the morph or
 * selection it leaves behind, plus the debug lines it writes. A stream is a flat list of 32-bit
 * integers: an opcode, its argument count, then the arguments, normally closed by opcode 8. Each
 * test fills an object with known values, sets CountAfter and Stream, replays, and compares with
 * values worked out in the test. Messages arrive through a callback into a shared list, so a loop
 * has to empty it before each replay whose messages it counts.
 */
#include "KSN_ScriptReplay.h"

#include "KSN_Mesh.h"
#include "KSN_Morph.h"
#include "KSN_Selection.h"
#include "OS.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ReplayDebug;

class ScriptReplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ReplayDebug.clear();
        OS.AssignOnDebugMessage([](char* text) { ReplayDebug.push_back(text); });
    }
    void TearDown() override { OS.AssignOnDebugMessage(nullptr); }
};

// A stream holds integers, so a weight travels as its bit pattern: 0.5f becomes 0x3F000000. A
// plain conversion would truncate it to 0.
int32_t Bits(float w) { return std::bit_cast<int32_t>(w); }

using TDelta = std::array<float, 3>;
using TDeltas = std::vector<TDelta>;

// d0 … d10, every component different.
TDeltas StartingDeltas(int count = 11)
{
    TDeltas d(static_cast<size_t>(count));
    // Delta 3, the source in many cases below, comes out as {3.5, -5.75, 8}. Such values are exact
    // in a float, which lets the tests compare with ==.
    for (int i = 0; i < count; ++i)
        d[size_t(i)] = {float(i) + 0.5f, -2.0f * float(i) + 0.25f, 3.0f * float(i) - 1.0f};
    return d;
}

TDeltas DeltasOf(TKSN_Morph& morph)
{
    TDeltas out(size_t(morph.GetVCount()));
    for (int v = 0; v < morph.GetVCount(); ++v) {
        const float* p = morph.GetVertex(v);
        out[size_t(v)] = {p[0], p[1], p[2]};
    }
    return out;
}

TDelta Mix(const TDelta& a, const TDelta& b, float w)
{
    return {a[0] + (b[0] - a[0]) * w, a[1] + (b[1] - a[1]) * w, a[2] + (b[2] - a[2]) * w};
}

// [Morphs] -----------------------------------------------------------------

TEST_F(ScriptReplayTest, MorphReplayFollowsEveryOperation)
{
    const float quarter = 0.25f, half = 0.5f;
    // These three texts name the morph, so the test has to call it Jaw; the overrun line names the
    // script instead.
    const std::string paramMessage = "ParamCount != 4 in morph Jaw";
    const std::string destMessage = "DestIV is out of range in vertex adjustment script for the morph Jaw";
    const std::string sourceMessage = "SourceIV is out of range in vertex adjustment script for the morph Jaw";
    struct TCase {
        const char* label;
        std::vector<int32_t> stream;
        std::function<void(TDeltas&)> expect;   // from the starting deltas
        std::vector<std::string> messages;      // exact debug lines, unless prefix below
        // When set, exactly one debug line must start with this text, and messages is not
        // consulted.
        const char* messagePrefix = nullptr;
    };
    // In {1, 2, 5, 3, 8} the copy has two arguments, destination 5 and source 3, before the end
    // marker. Averages list the destination and then their sources; opcodes 6 and 7 put the
    // weight's bits between the two. In {2, 1, 0, 1, 2, 5} the clear of delta 0 takes effect, then
    // the copy claims two arguments with one left, so it is not run.
    const TCase cases[] = {
        {"1 copy", {1, 2, 5, 3, 8}, [](TDeltas& d) { d[5] = d[3]; }, {}},
        {"2 clear", {2, 1, 7, 8}, [](TDeltas& d) { d[7] = {0, 0, 0}; }, {}},
        {"3 does nothing on a morph", {3, 1, 7, 8}, [](TDeltas&) {}, {}},
        {"4 mirror copy on x", {4, 2, 10, 3, 8}, [](TDeltas& d) { d[10] = {-d[3][0], d[3][1], d[3][2]}; }, {}},
        {"5 average",
         {5, 3, 9, 1, 2, 8},
         [](TDeltas& d) {
             for (int c = 0; c < 3; ++c) d[9][size_t(c)] = (d[1][size_t(c)] + d[2][size_t(c)]) / 2.0f;
         },
         {}},
        {"6 blend to average, w 0.25",
         {6, 4, 9, Bits(quarter), 1, 2, 8},
         [](TDeltas& d) {
             // The weight pulls the destination's old value towards the average: on x, d9 is 9.5
             // and the average is 2, so the result is 0.25 * 2 + 0.75 * 9.5 = 7.625.
             for (size_t c = 0; c < 3; ++c)
                 d[9][c] = 0.25f * ((d[1][c] + d[2][c]) * 0.5f) + 0.75f * d[9][c];
         },
         {}},
        {"7 interpolate, w 0.5", {7, 4, 9, Bits(half), 1, 2, 8}, [](TDeltas& d) { d[9] = Mix(d[1], d[2], 0.5f); }, {}},
        {"7 with three arguments, then a copy",
         {7, 3, 9, Bits(half), 1, 1, 2, 5, 6, 8},
         [](TDeltas& d) { d[5] = d[6]; },
         {paramMessage}},
        {"sources are read live", {1, 2, 4, 2, 1, 2, 5, 4, 8}, [](TDeltas& d) { d[4] = d[2]; d[5] = d[2]; }, {}},
        {"one report per replay, the rest still runs",
         {1, 2, 50, 3, 2, 1, -1, 1, 2, 5, 3, 8},
         [](TDeltas& d) { d[5] = d[3]; },
         {destMessage}},
        {"an average ends at its first bad source and divides by what it summed",
         {5, 4, 9, 1, 99, 2, 8},
         [](TDeltas& d) { d[9] = d[1]; },
         {sourceMessage}},
        {"a copy without its source", {1, 1, 5, 8}, [](TDeltas&) {}, {sourceMessage}},
        {"unknown opcodes are skipped with their arguments", {0, 2, 5, 3, 42, 1, 9, 1, 2, 6, 1, 8},
         [](TDeltas& d) { d[6] = d[1]; }, {}},
        {"no end marker", {1, 2, 5, 3}, [](TDeltas& d) { d[5] = d[3]; }, {}},
        {"starts with the end marker", {8, 1, 2, 5, 3}, [](TDeltas&) {}, {}},
        {"an operation running past the stream stops the replay",
         {2, 1, 0, 1, 2, 5},
         [](TDeltas& d) { d[0] = {0, 0, 0}; },
         {},
         "Operation 1 of the vertex adjustment script Extrude runs past the end"},
        {"a stream ending after an opcode", {2, 1, 0, 1}, [](TDeltas& d) { d[0] = {0, 0, 0}; }, {},
         "Operation 1 of the vertex adjustment script Extrude runs past the end"},
        {"300 arguments the stream does not hold stop the replay",
         {1, 300, 5, 3, 2, 1, 0, 8},
         [](TDeltas&) {},
         {},
         "Operation 1 of the vertex adjustment script Extrude runs past the end"},
        {"a copy with more arguments than it reads", {1, 5, 5, 3, 99, 98, 97, 2, 1, 0, 8},
         [](TDeltas& d) { d[5] = d[3]; d[0] = {0, 0, 0}; }, {}},
    };
    TKSN_Mesh mesh(nullptr);
    // Axis 0 makes the mirror copy negate x, so {3.5, -5.75, 8} arrives in delta 10 as {-3.5,
    // -5.75, 8}.
    mesh.symmetryAxis = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        ReplayDebug.clear();
        TKSN_Morph morph(11, 1);
        morph.SetName("Jaw");
        TDeltas expected = StartingDeltas();
        for (int v = 0; v < 11; ++v)
            std::copy(expected[size_t(v)].begin(), expected[size_t(v)].end(), morph.GetVertex(v));
        c.expect(expected);

        TKSN_VertexAdjustmentScript script("Extrude", eVertexAdjustmentScript_Vertex, 11);
        // The count stays 11, which makes 0 to 10 the valid indices and 50, 99 and -1 bad ones.
        script.CountAfter = 11;
        script.Stream = c.stream;
        // Operations act on the morph in stream order and see each other's results: with {1, 2, 4,
        // 2, 1, 2, 5, 4, 8}, delta 4 takes delta 2, and delta 5 then takes the new delta 4.
        script.AdjustMorph(&morph, &mesh);

        EXPECT_EQ(DeltasOf(morph), expected);
        if (c.messagePrefix) {
            ASSERT_EQ(ReplayDebug.size(), 1u);
            EXPECT_EQ(ReplayDebug[0].rfind(c.messagePrefix, 0), 0u) << ReplayDebug[0];
        } else {
            // Comparing the whole list also proves silence where no message is expected, and a
            // single line where a stream has two bad indices.
            EXPECT_EQ(ReplayDebug, c.messages);
        }
    }
}

TEST_F(ScriptReplayTest, MorphEndsAtTheTargetCount)
{
    TKSN_Mesh mesh(nullptr);
    mesh.symmetryAxis = 2;
    struct TCase {
        int countAfter;
        std::vector<int32_t> stream;
    };
    // The first stream writes delta 110, which exists only once the morph has grown to 120, so
    // growing must precede the operations. The second reads delta 95, which a target of 90
    // removes, so shrinking must follow them.
    for (TCase c : {TCase{120, {4, 2, 110, 3, 8}}, TCase{90, {1, 2, 0, 95, 8}}}) {
        SCOPED_TRACE(c.countAfter);
        TKSN_Morph morph(100, 1);
        const TDeltas start = StartingDeltas(100);
        for (int v = 0; v < 100; ++v)
            std::copy(start[size_t(v)].begin(), start[size_t(v)].end(), morph.GetVertex(v));
        TKSN_VertexAdjustmentScript script("Edit", eVertexAdjustmentScript_Vertex, 100);
        script.CountAfter = c.countAfter;
        script.Stream = c.stream;
        script.AdjustMorph(&morph, &mesh);
        ASSERT_EQ(morph.GetVCount(), c.countAfter);
        const TDeltas after = DeltasOf(morph);
        if (c.countAfter > 100) {
            EXPECT_EQ(after[110], (TDelta{start[3][0], start[3][1], -start[3][2]})) << "mirrored on z";
            EXPECT_EQ(after[119], (TDelta{0, 0, 0}));
        } else {
            EXPECT_EQ(after[0], start[95]) << "a delta moved before the cut survives";
            EXPECT_EQ(after[89], start[89]);
        }
        EXPECT_TRUE(ReplayDebug.empty());
    }
}

// An average over 300 sources (the centre of a 300-corner polygon) is one
// operation and is replayed whole, and so is everything after it; an n that
// runs past the stream's end stops the replay with one line, and the morph
// still ends at the target count.
TEST_F(ScriptReplayTest, LongOperationsReplayWholeAndOverrunsStop)
{
    TKSN_Mesh mesh(nullptr);
    constexpr int kSources = 300, kCount = kSources + 2;
    TKSN_Morph morph(kSources, 1);
    morph.SetName("Wide");
    // With x equal to the index, the average of 0 to 299 is 44850 / 300 = 149.5.
    for (int v = 0; v < kSources; ++v) morph.GetVertex(v)[0] = float(v);

    TKSN_VertexAdjustmentScript script("Subdivide", eVertexAdjustmentScript_Vertex, kSources);
    script.CountAfter = kCount;
    // The count covers the destination as well as the sources, 301 in all; the arguments
    // themselves are pushed by the lines after it.
    script.AddOpCode(5, 1 + kSources);
    script.Stream.push_back(kSources);
    for (int v = 0; v < kSources; ++v) script.Stream.push_back(v);
    script.AddOpCode(1, 2);   // after the long one: still replayed
    script.Stream.push_back(kSources + 1);
    script.Stream.push_back(7);
    script.AddOpCode(8, 0);
    script.AdjustMorph(&morph, &mesh);
    ASSERT_EQ(morph.GetVCount(), kCount);
    EXPECT_FLOAT_EQ(morph.GetVertex(kSources)[0], 149.5f);
    EXPECT_FLOAT_EQ(morph.GetVertex(kSources + 1)[0], 7.0f);
    EXPECT_TRUE(ReplayDebug.empty());

    // The same selection form: 300 weights of 1 and one of 0 keep the larger.
    TKSN_Selection selection(kSources, 1);
    selection.SetName("Wide");
    for (int v = 0; v < kSources; ++v) selection.SetVSelect(v, v == 0 ? 0.0f : 1.0f);
    script.AdjustSelection(&selection);
    ASSERT_EQ(selection.GetVCount(), kCount);
    // A plain mean would be 299 / 300, about 0.9967, which this comparison rejects.
    EXPECT_FLOAT_EQ(selection.GetVSelect(kSources), 1.0f);

    // Two integers follow n in the stream, so 3 overshoots by one and 301 by far.
    for (const int n : {3, 301}) {
        SCOPED_TRACE(n);
        ReplayDebug.clear();
        TKSN_Morph cut(4, 1);
        cut.SetName("Cut");
        cut.GetVertex(1)[0] = 5.0f;
        TKSN_VertexAdjustmentScript overrun("Edit", eVertexAdjustmentScript_Vertex, 4);
        overrun.CountAfter = 6;
        overrun.Stream = {1, 2, 0, 1, 5, n, 4, 1};   // the average claims more than is left
        overrun.AdjustMorph(&cut, &mesh);
        EXPECT_EQ(cut.GetVCount(), 6);
        EXPECT_FLOAT_EQ(cut.GetVertex(0)[0], 5.0f) << "the copy before the overrun ran";
        ASSERT_EQ(ReplayDebug.size(), 1u);
        // The number in the message is the opcode, not a position: the average is the second
        // operation of the stream.
        EXPECT_EQ(ReplayDebug[0].rfind("Operation 5 of the vertex adjustment script Edit runs past the end", 0), 0u);
    }
}

// [Selections] -------------------------------------------------------------

TEST_F(ScriptReplayTest, SelectionReplayReadsTheOldWeights)
{
    const std::vector<float> start = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.1f};
    const std::string selMessage = "SourceIV is out of range in vertex adjustment script for the selection Lips";
    struct TCase {
        const char* label;
        std::vector<int32_t> stream;
        int countAfter;
        // Opcode 3 clears a weight only on a selection with this flag set.
        bool editTime;
        std::vector<std::pair<int, float>> changed;   // index → expected weight; the rest keep theirs
        std::vector<std::string> messages;
    };
    // Unlike a morph, a selection reads its sources from the weights it had before the replay: {1,
    // 2, 4, 2, 1, 2, 5, 4, 8} sets weight 4 to 0.5, yet weight 5 gets the old weight 4, which is
    // 1. An average with no sources gives 0.
    const TCase cases[] = {
        {"sources come from the weights before the replay", {1, 2, 4, 2, 1, 2, 5, 4, 8}, 6, false,
         {{4, 0.5f}, {5, 1.0f}}, {}},
        {"average of 1 and 0.5", {5, 3, 1, 4, 2, 8}, 6, false, {{1, 0.7500173f}}, {}},
        {"average of 1 and 0 keeps the larger", {5, 3, 1, 4, 0, 8}, 6, false, {{1, 1.0f}}, {}},
        {"average of nothing", {5, 1, 3, 8}, 6, false, {{3, 0.0f}}, {}},
        {"average stops at a bad source", {5, 4, 1, 4, 9, 0, 8}, 6, false, {{1, 1.0f}}, {selMessage}},
        {"interpolate", {7, 4, 0, Bits(0.5f), 2, 4, 8}, 6, false, {{0, 0.75f}}, {}},
        {"interpolate needs four arguments", {7, 3, 0, Bits(0.5f), 2, 8}, 6, false, {},
         {"ParamCount != 4 in morph Lips"}},
        {"interpolate into nowhere", {7, 4, 6, Bits(0.5f), 2, 4, 8}, 6, false, {},
         {"DestIV is out of range in vertex adjustment script for the Selection Lips"}},
        {"clear", {2, 1, 4, 8}, 6, false, {{4, 0.0f}}, {}},
        {"clear edit-time on a stored selection", {3, 1, 4, 8}, 6, false, {}, {}},
        {"clear edit-time on an edit-time selection", {3, 1, 4, 8}, 6, true, {{4, 0.0f}}, {}},
        {"blend to average leaves weights alone", {6, 4, 1, Bits(0.5f), 2, 4, 8}, 6, false, {}, {}},
        {"a source the old weights do not reach reads 0", {1, 2, 0, 7, 5, 3, 1, 4, 6, 8}, 8, false,
         {{0, 0.0f}, {1, 1.0f}, {6, 0.0f}, {7, 0.0f}}, {}},
        {"a source beyond the new count", {1, 2, 0, 8, 8}, 8, false, {{6, 0.0f}, {7, 0.0f}}, {selMessage}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        ReplayDebug.clear();
        TKSN_Selection selection(6, 1);
        selection.SetName("Lips");
        selection.SetEditTimeSelection(c.editTime);
        for (int i = 0; i < 6; ++i)
            selection.SetVSelect(i, start[size_t(i)]);
        std::vector<float> expected = start;
        // Added items start at 0. With a count of 8, source 7 is in range but past the six old
        // weights and reads 0 without a message, while source 8 is reported.
        expected.resize(size_t(c.countAfter), 0.0f);
        for (auto [index, weight] : c.changed)
            expected[size_t(index)] = weight;

        TKSN_VertexAdjustmentScript script("Subdivide", eVertexAdjustmentScript_Vertex, 6);
        script.CountAfter = c.countAfter;
        script.Stream = c.stream;
        script.AdjustSelection(&selection);

        ASSERT_EQ(selection.GetVCount(), c.countAfter);
        for (int i = 0; i < c.countAfter; ++i)
            EXPECT_FLOAT_EQ(selection.GetVSelect(i), expected[size_t(i)]) << "item " << i;
        EXPECT_EQ(ReplayDebug, c.messages);
    }
}

} // namespace
