// Replay of vertex adjustment scripts onto morphs and selections.
//
// Index: [SECTION] Script record · Reading the stream · Morph replay ·
//        Selection replay
#include "KSN_ScriptReplay.h"

#include "KSN_Mesh.h"
#include "KSN_Morph.h"
#include "KSN_Selection.h"
#include "OS.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// These values are stored in the recorded Stream, so changing one alters the meaning of scripts
// already recorded. Both replays switch on the same numbers, and a record is the opcode, its
// argument count, then that many arguments.
constexpr int32_t OpCopy = 1;
constexpr int32_t OpClear = 2;
constexpr int32_t OpClearEditTime = 3;
constexpr int32_t OpMirrorCopy = 4;
constexpr int32_t OpAverage = 5;
constexpr int32_t OpBlendToAverage = 6;
constexpr int32_t OpInterpolate = 7;
constexpr int32_t OpEnd = 8;

// Slots of the fixed arguments that an operation did not supply hold an index
// no item has, so they fail the range checks instead of reading what the
// previous operation left behind.
constexpr int32_t MissingArgument = -1;

// Only the first problem of one replay is reported.
class TReplayReporter {
public:
    // Keeps the pointer, not a copy, so the name must stay alive and in place for the whole
    // replay.
    explicit TReplayReporter(const char* itemName) : name(itemName) {}
    // The format needs exactly one %s, which receives the item's name. One wrong index tends to
    // repeat over many operations, so later calls do nothing.
    void operator()(const char* format)
    {
        if (reported)
            return;
        reported = true;
        OS.DebugMessage(format, name);
    }

private:
    const char* name;
    bool reported = false;
};

} // namespace

// [SECTION] Script record

TKSN_VertexAdjustmentScript::TKSN_VertexAdjustmentScript(const char* name, int32_t kind, int32_t countBefore)
    : Name(name ? std::string(name).substr(0, MaxNameLength) : std::string()), Kind(kind), CountBefore(countBefore)
{
}

// Writes only the head of a record. Exactly argumentCount values must follow in Stream, or the
// reader takes the next opcode for an argument. A copy of item 7 to item 12 reads 1, 2, 12, 7,
// with the destination first.
void TKSN_VertexAdjustmentScript::AddOpCode(int32_t opcode, int32_t argumentCount)
{
    Stream.push_back(opcode);
    Stream.push_back(argumentCount);
}

// [SECTION] Reading the stream

TKSN_VertexAdjustmentScript::TReadResult
TKSN_VertexAdjustmentScript::ReadOperation(int32_t& opcode, const int32_t*& arguments, int32_t* fixed)
{
    const int64_t count = int64_t(Stream.size());
    if (ReadPosition >= count)
        return TReadResult::End;
    opcode = Stream[size_t(ReadPosition++)];
    // The end mark carries no argument count, so it is tested before one is looked for. Whatever
    // follows it in the stream is not replayed.
    if (opcode == OpEnd)
        return TReadResult::End;
    ParamCount = 0;
    ArgumentsRead = 0;
    if (ReadPosition >= count)
        return TReadResult::Malformed;   // the count itself is missing
    const int32_t n = Stream[size_t(ReadPosition++)];
    ParamCount = n;
    // Comparing with what is left, instead of adding n to ReadPosition, keeps a huge count from
    // overflowing. A negative count passes and is handled as no arguments at all.
    if (n > 0 && n > count - ReadPosition)
        return TReadResult::Malformed;
    const int32_t* first = Stream.data() + ReadPosition;
    // Either way the caller may read the first FixedArgumentSlots entries without looking at n. A
    // long list is used in place, so the pointer holds only while Stream is unchanged; a short one
    // is copied and padded. A clear of item 5 with n = 1 arrives as 5, -1, -1 and so on.
    if (n >= FixedArgumentSlots) {
        arguments = first;
    } else {
        for (int32_t i = 0; i < FixedArgumentSlots; ++i)
            fixed[i] = i < n ? first[i] : MissingArgument;
        arguments = fixed;
    }
    if (n > 0) {
        // Steps over all arguments, used or not, which lets the replays ignore an opcode they
        // don't know and still land on the next record.
        ReadPosition += n;
        ArgumentsRead = n;
    }
    return TReadResult::Operation;
}

void TKSN_VertexAdjustmentScript::ReportMalformed(int32_t opcode, const char* itemKind, const char* itemName) const
{
    OS.DebugMessage("Operation %d of the vertex adjustment script %s runs past the end of the script; "
                    "replay stopped for the %s %s",
                    opcode, Name.c_str(), itemKind, itemName);
}

// [SECTION] Morph replay

void TKSN_VertexAdjustmentScript::AdjustMorph(TKSN_Morph* morph, TKSN_Mesh* mesh)
{
    if (!morph)
        return;
    // Noted before Expand, because the replay works on the expanded array and restores the
    // compressed form at the end.
    const bool wasCompressed = morph->IsCompressed();
    morph->Expand();
    // The morph grows before the replay and shrinks only after it. Going from 100 items to 90, an
    // operation can still copy from item 95 to item 40 before the tail is cut off.
    const int target = std::max(CountAfter, 0);
    if (morph->GetVCount() < target)
        morph->SetVCount(target);

    // Count and pointer are taken after the growth. The loop must not resize the morph, since
    // inRange and at rely on both until it ends.
    const int count = morph->GetVCount();
    float* deltas = morph->GetPointerToExpandedArray();
    // Without a mesh, mirroring falls back to axis 0. The clamp keeps the index inside the three
    // components of a delta.
    const int axis = mesh ? std::clamp(int(mesh->symmetryAxis), 0, 2) : 0;
    const auto inRange = [count](int32_t i) { return i >= 0 && i < count; };
    const auto at = [deltas](int32_t i) { return deltas + 3 * int64_t(i); };

    TReplayReporter report(morph->GetName());
    const char* destMessage = "DestIV is out of range in vertex adjustment script for the morph %s";
    const char* sourceMessage = "SourceIV is out of range in vertex adjustment script for the morph %s";

    // Sums the delta sources from args[first] on, stopping at the first bad one.
    const auto sumSources = [&](const int32_t* args, int first, int n, float sum[3]) {
        // The number of sources really added is returned, so callers divide by that and not by the
        // recorded count. With sources 3, 8, -1, 4 the result is 2 and item 4 is left out. The
        // caller must pass sum zeroed.
        int summed = 0;
        for (int i = first; i < n; ++i) {
            if (!inRange(args[i])) {
                report(sourceMessage);
                break;
            }
            const float* s = at(args[i]);
            for (int c = 0; c < 3; ++c)
                sum[c] += s[c];
            ++summed;
        }
        return summed;
    };

    int32_t fixed[FixedArgumentSlots];
    const int32_t* args = fixed;
    int32_t opcode = 0;
    ReadPosition = 0;
    TReadResult step;
    // Operations act on the live deltas, so each sees the results of earlier ones: copying 2 to 5
    // and then 5 to 9 gives item 9 the delta of item 2. The order of records therefore matters.
    while ((step = ReadOperation(opcode, args, fixed)) == TReadResult::Operation) {
        const int n = ParamCount;
        switch (opcode) {
        case OpCopy:
        case OpMirrorCopy: {
            if (!inRange(args[0])) { report(destMessage); break; }
            if (!inRange(args[1])) { report(sourceMessage); break; }
            float value[3] = {at(args[1])[0], at(args[1])[1], at(args[1])[2]};
            // Only the component along the symmetry axis changes sign: with axis 0, (1, 2, 3)
            // becomes (-1, 2, 3).
            if (opcode == OpMirrorCopy)
                value[axis] = -value[axis];
            std::copy(value, value + 3, at(args[0]));
            break;
        }
        case OpClear:
            if (!inRange(args[0])) { report(destMessage); break; }
            std::fill(at(args[0]), at(args[0]) + 3, 0.0f);
            break;
        case OpClearEditTime:
            break;   // deltas have no edit-time copy
        case OpAverage: {
            if (n < 2)
                break;
            if (!inRange(args[0])) { report(destMessage); break; }
            float sum[3] = {0.0f, 0.0f, 0.0f};
            const int summed = sumSources(args, 1, n, sum);
            // With no usable source the destination keeps its delta, and the division below never
            // meets zero.
            if (summed == 0)
                break;
            const float scale = 1.0f / float(summed);
            for (int c = 0; c < 3; ++c)
                at(args[0])[c] = sum[c] * scale;
            break;
        }
        case OpBlendToAverage: {
            if (n < 3)
                break;
            if (!inRange(args[0])) { report(destMessage); break; }
            // The weight travels through the integer stream as the bit pattern of a float, so it
            // is reinterpreted, not converted. It is not clamped to 0..1.
            const float w = std::bit_cast<float>(args[1]);
            float sum[3] = {0.0f, 0.0f, 0.0f};
            const int summed = sumSources(args, 2, n, sum);
            if (summed == 0)
                break;
            const float scale = 1.0f / float(summed);
            float* d = at(args[0]);
            for (int c = 0; c < 3; ++c) {
                const float average = sum[c] * scale;
                // With w = 0.25, an average of 4 and a present value of 8, the result is 1 + 6 =
                // 7.
                d[c] = w * average + (1.0f - w) * d[c];
            }
            break;
        }
        case OpInterpolate: {
            // The arguments are destination, weight bits and two sources. Weight 0 gives the first
            // source and weight 1 the second.
            if (n != 4) { report("ParamCount != 4 in morph %s"); break; }
            if (!inRange(args[0])) { report(destMessage); break; }
            if (!inRange(args[2]) || !inRange(args[3])) { report(sourceMessage); break; }
            const float w = std::bit_cast<float>(args[1]);
            const float* a = at(args[2]);
            const float* b = at(args[3]);
            float value[3];
            for (int c = 0; c < 3; ++c)
                value[c] = a[c] + (b[c] - a[c]) * w;
            std::copy(value, value + 3, at(args[0]));
            break;
        }
        default:
            break;   // unknown operations are skipped with their arguments
        }
    }
    // Operations completed before the damaged record keep their effect, and the resizing and
    // compression below still take place.
    if (step == TReadResult::Malformed)
        ReportMalformed(opcode, "morph", morph->GetName());

    if (morph->GetVCount() > target)
        morph->SetVCount(target);
    if (wasCompressed)
        morph->Compress();
}

// [SECTION] Selection replay

void TKSN_VertexAdjustmentScript::AdjustSelection(TKSN_Selection* selection)
{
    if (!selection)
        return;
    const bool wasCompressed = selection->IsCompressed();
    // Sources read the weights as they were before the replay.
    std::vector<float> old;
    // An empty selection leaves the snapshot empty, and every source then reads as 0.
    if (selection->GetVCount() > 0) {
        const float* weights = selection->GetPointerToExpandedArray();
        old.assign(weights, weights + selection->GetVCount());
    }
    const int oldCount = int(old.size());
    const int target = std::max(CountAfter, 0);
    if (selection->GetVCount() < target)
        selection->SetVCount(target);
    selection->Expand();

    const int count = selection->GetVCount();
    // oldWeight guards only the upper end, so an index has to pass inRange before it is used
    // there.
    const auto inRange = [count](int32_t i) { return i >= 0 && i < count; };
    // Items made by the edit itself have no old weight.
    const auto oldWeight = [&](int32_t i) { return i < oldCount ? old[size_t(i)] : 0.0f; };

    TReplayReporter report(selection->GetName());
    const char* destMessage = "DestIV is out of range in vertex adjustment script for the selection %s";
    const char* sourceMessage = "SourceIV is out of range in vertex adjustment script for the selection %s";

    int32_t fixed[FixedArgumentSlots];
    const int32_t* args = fixed;
    int32_t opcode = 0;
    ReadPosition = 0;
    TReadResult step;
    // Unlike in the morph replay, operations don't see each other's results: after copying 2 to 5
    // and then 5 to 9, item 9 has the weight item 5 had before the replay.
    while ((step = ReadOperation(opcode, args, fixed)) == TReadResult::Operation) {
        const int n = ParamCount;
        switch (opcode) {
        case OpCopy:
        // A weight has no direction, so a mirrored copy is the same as a plain one.
        case OpMirrorCopy:
            if (!inRange(args[0])) { report(destMessage); break; }
            if (!inRange(args[1])) { report(sourceMessage); break; }
            selection->SetVSelect(args[0], oldWeight(args[1]));
            break;
        case OpClear:
            if (!inRange(args[0])) { report(destMessage); break; }
            selection->SetVSelect(args[0], 0.0f);
            break;
        case OpClearEditTime:
            // Only an edit-time selection loses the weight here; others keep theirs.
            if (!selection->IsEditTimeSelection())
                break;
            if (!inRange(args[0])) { report(destMessage); break; }
            selection->SetVSelect(args[0], 0.0f);
            break;
        case OpAverage: {
            if (!inRange(args[0])) { report(destMessage); break; }
            // A new item between a selected and an unselected one stays as
            // selected as its most selected source (p is 0 when any source is
            // 0); between selected ones it takes their average (p ≈ 1).
            float sum = 0.0f, hi = 0.0f, lo = 1.0f;
            int summed = 0;
            for (int i = 1; i < n; ++i) {
                if (!inRange(args[i])) {
                    report(sourceMessage);
                    break;
                }
                const float w = oldWeight(args[i]);
                sum += w;
                hi = std::max(hi, w);
                lo = std::min(lo, w);
                ++summed;
            }
            // With no usable source the destination is set to 0, whereas a morph leaves its delta
            // alone.
            float weight = 0.0f;
            if (summed > 0) {
                const float average = sum / float(summed);
                // The tiny exponent makes p almost a switch: 0 stays 0, while 0.5 already gives
                // about 0.99993. Weights 1 and 0 therefore yield 1, and weights 1 and 0.5 yield
                // about 0.75.
                const float p = float(std::pow(double(lo), double(0.0001f)));
                weight = (1.0f - p) * hi + p * average;
            }
            selection->SetVSelect(args[0], weight);
            break;
        }
        case OpBlendToAverage:
            break;   // weights are not blended
        case OpInterpolate: {
            if (n != 4) { report("ParamCount != 4 in morph %s"); break; }
            if (!inRange(args[0])) {
                report("DestIV is out of range in vertex adjustment script for the Selection %s");
                break;
            }
            if (!inRange(args[2]) || !inRange(args[3])) { report(sourceMessage); break; }
            const float t = std::bit_cast<float>(args[1]);
            const float a = oldWeight(args[2]);
            const float b = oldWeight(args[3]);
            // Old weights 1 and 0 with t = 0.25 give 0.75.
            selection->SetVSelect(args[0], a + (b - a) * t);
            break;
        }
        default:
            break;
        }
    }
    if (step == TReadResult::Malformed)
        ReportMalformed(opcode, "selection", selection->GetName());

    // Cut only now, so that operations could still address items beyond the final count.
    if (selection->GetVCount() > target)
        selection->SetVCount(target);
    if (wasCompressed)
        selection->Compress();
}
