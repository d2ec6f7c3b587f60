/*
 * Exercises TKSN_Morph through its text block, its paging to virtual memory, its editing calls and
 * its chain of key frames. The fixture routes debug, warning, print and event hooks into
 * file-level vectors, so a test calls the morph and then reads what was recorded. Helpers turn
 * morphs into text and back through temporary files, and flatten deltas into a float vector for
 * comparison. A morph holds its deltas either as compressed records or as an expanded array of
 * three floats per vertex. Reading a vertex switches it to the expanded form and fetches it from
 * the store, so the order of checks inside a test matters.
 */
#include "KSN_Morph.h"

#include "OS.h"
#include "QOREvents.h"
#include "QORMemory.h"
#include "QORTextBlock.h"
#include "QORVirtualMemory.h"
#include "KsnTestSupport.h"
#include "KsnTestWx.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The toolkit's base answers the temporary folder of the virtual-memory store.
[[maybe_unused]] const auto* const RegisteredMorphWx = KsnRegisterWxBase();

// Fixes the answer at Ok in a default constructor, so the fixture can hold the recorder as a plain
// member.
struct TMorphDialogs : TBoxRecorder {
    TMorphDialogs() : TBoxRecorder(TOSBoxAnswer::Ok) {}
};

// The hooks are lambdas without captures, so they can only reach variables with static storage.
// These vectors therefore outlive each fixture and have to be emptied between tests.
std::vector<std::string> MorphDebug, MorphWarnings, MorphPrinted;
std::vector<int> MorphEvents;

// Every test gets recording hooks and a private store in a folder of its own.
class MorphTest : public ::testing::Test {
protected:
    TMorphDialogs Dialogs;
    TTempStoreFolder Store;

    void SetUp() override
    {
        // Without this, messages from an earlier test would still be here and upset the checks on
        // sizes and last entries.
        MorphDebug.clear();
        MorphWarnings.clear();
        MorphPrinted.clear();
        MorphEvents.clear();
        OS.SetDialogProvider(&Dialogs);
        OS.AssignOnDebugMessage([](char* text) { MorphDebug.push_back(text); });
        OS.AssignOnWarningMessage([](char* text) { MorphWarnings.push_back(text); });
        OS.AssignOnPrintMessage([](char* text) { MorphPrinted.push_back(text); });
        // The command number is copied out during the callback, so the recording does not depend
        // on how long the event itself lives.
        QOREvents_AssignOnPushEvent([](TQOREvent* event) {
            MorphEvents.push_back(event->GetCommand());
            return true;
        });
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // store. TearDown still runs in that case.
        ASSERT_TRUE(Store.Open("ksn_morph_"));
    }
    void TearDown() override
    {
        // The store closes while the hooks and the dialog provider are still in place, so anything
        // reported on closing still reaches the recorders.
        Store.Close();
        QOREvents_Clean();
        QOREvents_AssignOnPushEvent(nullptr);
        OS.AssignOnDebugMessage(nullptr);
        OS.AssignOnWarningMessage(nullptr);
        OS.AssignOnPrintMessage(nullptr);
        // Dialogs is a member of the fixture, so the pointer given to OS in SetUp has to be
        // withdrawn before the fixture is destroyed.
        OS.SetDialogProvider(nullptr);
    }
};

// Rewinds first because a stream that was just written stands at its end, and C requires a
// repositioning between writing and reading. The loop appends chunks until fread returns 0, so
// text longer than the buffer is read whole.
std::string ReadAll(FILE* f)
{
    std::rewind(f);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    return text;
}

// Takes a non-const morph because saving can fetch it from the store and send it back. The flag
// goes straight to SaveToStream_Text.
std::string SaveText(TKSN_Morph& morph, bool flag = true)
{
    FILE* f = std::tmpfile();
    morph.SaveToStream_Text(f, flag);
    std::string text = ReadAll(f);
    std::fclose(f);
    return text;
}

// Builds a file with `head` (the body lines up to "data"), an optional data
// block of `data`, and the closing brace, then reads it as the tree reader does.
std::unique_ptr<TKSN_Morph> LoadBlock(const std::string& head, const std::vector<unsigned char>* data = nullptr)
{
    FILE* f = std::tmpfile();
    // The fixed name "Loaded" is what the damaged-block test later looks for in the warning text.
    std::fputs("morph\tLoaded\n{\nName\tLoaded\n", f);
    std::fputs(head.c_str(), f);
    // A null pointer leaves the data block out altogether, which is a different input from a block
    // that is present but too short.
    if (data)
        SaveBinaryDataToTextFile(f, data->data(), int(data->size()), "data");
    std::fputs("}\n", f);
    std::rewind(f);
    // The constructor takes the vertex count and then the owner's ID. Starting from zero vertices
    // means that the count and the deltas seen afterwards come from the text.
    auto morph = std::make_unique<TKSN_Morph>(0, 0);
    morph->LoadFromStream_Text(f);
    std::fclose(f);
    return morph;
}

// Reads a complete block including its header line, so the output of SaveText can be fed back
// unchanged.
std::unique_ptr<TKSN_Morph> LoadText(const std::string& text)
{
    FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    std::rewind(f);
    auto morph = std::make_unique<TKSN_Morph>(0, 0);
    morph->LoadFromStream_Text(f);
    std::fclose(f);
    return morph;
}

// Lets two saves be compared although each morph has its own ID. It drops a line that contains
// "ID" and a tab anywhere, so keys that merely end in ID go too. The last line gains a newline if
// it had none.
std::string WithoutIdLines(const std::string& text)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (line.find("ID\t") == std::string::npos)
            out += line + "\n";
    return out;
}

// Yields the raw memory image of the records, which is what the data block of a compressed morph
// holds. A record takes 16 bytes, so three records give 48. The check for an empty list keeps
// memcpy away from a null pointer.
std::vector<unsigned char> RecordBytes(const std::vector<TKSN_MorphDelta>& records)
{
    std::vector<unsigned char> bytes(records.size() * sizeof(TKSN_MorphDelta));
    if (!records.empty())
        std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

// Returns x, y, z for each vertex in vertex order. It goes through GetVertex, so it expands a
// compressed morph and brings a paged-out one back; check IsCompressed or IsPagedOut before
// calling it if the answer matters.
std::vector<float> DeltasOf(TKSN_Morph& morph)
{
    std::vector<float> out;
    for (int v = 0; v < morph.GetVCount(); ++v) {
        const float* d = morph.GetVertex(v);
        out.insert(out.end(), d, d + 3);
    }
    return out;
}

// Writes in place through the pointer that GetVertex returns, so v must be below the vertex count
// and a compressed morph is expanded by the call.
void SetDelta(TKSN_Morph& morph, int v, float x, float y, float z)
{
    float* d = morph.GetVertex(v);
    d[0] = x;
    d[1] = y;
    d[2] = z;
}

// [The "morph" block] ------------------------------------------------------

TEST_F(MorphTest, BlockRoundTripsAndWritesEightDecimals)
{
    struct TCase {
        const char* label;
        bool compressed;
    };
    for (TCase c : {TCase{"expanded", false}, TCase{"compressed", true}}) {
        SCOPED_TRACE(c.label);
        TKSN_Morph morph(4, 7);
        morph.SetName("Smile Wide");
        morph.Strength = 0.25f;
        morph.MinStrength = -1.0f;
        morph.MaxStrength = 2.5f;
        if (c.compressed) {
            // The records stand out of vertex order, 3 before 1. The second save must equal the
            // first, so loading and saving have to keep that order.
            morph.InitializeCompressed(2);
            *morph.GetDelta(0) = {3, {0.5f, -1.25f, 2.0f}};
            *morph.GetDelta(1) = {1, {1e-7f, 0.0f, -3.0f}};
        } else {
            SetDelta(morph, 1, 0.5f, -1.25f, 2.0f);
            SetDelta(morph, 3, 1e-7f, 0.0f, -3.0f);
        }
        const std::string first = SaveText(morph);
        EXPECT_NE(first.find("morph\tSmile Wide\n{\n"), std::string::npos);
        EXPECT_NE(first.find("\tStrength\t0.25000000\n"), std::string::npos);
        EXPECT_NE(first.find("\tMinStrength\t-1.00000000\n"), std::string::npos);
        // DeltaCount counts compressed records, so the expanded morph writes 0 even though two of
        // its vertices have deltas.
        EXPECT_NE(first.find(c.compressed ? "\tDeltaCount\t2\n" : "\tDeltaCount\t0\n"), std::string::npos);
        EXPECT_NE(first.find(c.compressed ? "\tCompressed\t1\n" : "\tCompressed\t0\n"), std::string::npos);

        auto loaded = LoadText(first);
        EXPECT_TRUE(loaded->IsPagedOut()) << "a freshly loaded morph goes straight to virtual memory";
        EXPECT_EQ(loaded->IsCompressed(), c.compressed);
        // This save has to come before DeltasOf, which would expand the loaded morph and turn its
        // text into the uncompressed form.
        const std::string second = SaveText(*loaded);
        EXPECT_EQ(WithoutIdLines(second), WithoutIdLines(first));
        EXPECT_NE(second.find("ID\t"), std::string::npos);
        EXPECT_FLOAT_EQ(loaded->Strength, 0.25f);
        EXPECT_EQ(DeltasOf(*loaded), DeltasOf(morph));
    }
}

TEST_F(MorphTest, CompressedBlockExpandsOnFirstGetVertex)
{
    const std::vector<TKSN_MorphDelta> records = {
        {4, {1.0f, 2.0f, 3.0f}}, {0, {-1.0f, 0.5f, 0.25f}}, {2, {7.0f, 8.0f, 9.0f}}};
    const auto data = RecordBytes(records);
    ASSERT_EQ(data.size(), 48u);
    auto morph = LoadBlock("vcount\t6\nDeltaCount\t3\nCompressed\t1\n", &data);
    EXPECT_TRUE(morph->IsCompressed());
    // Three records of 16 bytes. After expansion the size depends on the vertices instead: 6 × 12
    // = 72 bytes.
    EXPECT_EQ(morph->GetApproximateSize(), 48u);

    // This read triggers the expansion, so the checks before it see the compressed form and those
    // after it the dense one.
    const float* v4 = morph->GetVertex(4);
    EXPECT_EQ(v4[0], 1.0f);
    EXPECT_FALSE(morph->IsCompressed());
    EXPECT_EQ(morph->GetVCount(), 6);
    EXPECT_EQ(morph->GetApproximateSize(), 6u * 12u);
    // Each record lands at three times its vertex index: vertex 4 at floats 12 to 14, vertex 0 at
    // 0 to 2, vertex 2 at 6 to 8. Vertices without a record are zero.
    const std::vector<float> expected = {-1, 0.5f, 0.25f, 0, 0, 0, 7, 8, 9, 0, 0, 0, 1, 2, 3, 0, 0, 0};
    EXPECT_EQ(DeltasOf(*morph), expected);
    EXPECT_TRUE(MorphWarnings.empty());
}

TEST_F(MorphTest, DamagedBlocksLoadWithoutEndingTheProgram)
{
    // 32 bytes hold two records, while the case that uses them announces three, which would need
    // 48.
    const std::vector<unsigned char> short32(32, 0);
    // Here and in the next two lists a record with an unusable vertex comes before a good one for
    // vertex 1. The bad one must be dropped without losing 2, 3, 4 at floats 3 to 5.
    const auto outside = RecordBytes({{9, {1, 1, 1}}, {1, {2, 3, 4}}});
    const auto atCount = RecordBytes({{4, {1, 1, 1}}, {1, {2, 3, 4}}});   // one past the last vertex
    const auto negative = RecordBytes({{-1, {1, 1, 1}}, {1, {2, 3, 4}}});
    // Twelve bytes are enough for one vertex, not the four announced. They are not zero, so an
    // all-zero result shows that they were not used. This case loads without a warning.
    const std::vector<unsigned char> twelve(12, 0x40);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Only the components that are not finite become zero, so {nan, 1, -inf} loads as {0, 1, 0}.
    const auto notFinite = RecordBytes({{0, {nan, 1, -inf}}, {1, {2, 3, 4}}});
    std::vector<unsigned char> denseNotFinite(24);
    const float dense[6] = {inf, 1, 2, 3, nan, 5};
    std::memcpy(denseNotFinite.data(), dense, sizeof dense);
    struct TCase {
        const char* label;
        std::string head;
        const std::vector<unsigned char>* data;
        // True stands for exactly one warning per block, however many values are bad. The
        // strengths case has three bad values and still gives one.
        bool warns;
        std::vector<float> deltas;   // after the first GetVertex
    };
    const std::vector<float> zeros4(12, 0.0f);
    const TCase cases[] = {
        {"compressed, data shorter than its count", "vcount\t4\nDeltaCount\t3\nCompressed\t1\n", &short32, true,
         zeros4},
        {"compressed, no data at all", "vcount\t4\nDeltaCount\t3\nCompressed\t1\n", nullptr, true, zeros4},
        {"compressed, negative count", "vcount\t4\nDeltaCount\t-2\nCompressed\t1\n", &short32, true, zeros4},
        {"expanded, data of the wrong length", "vcount\t4\nDeltaCount\t0\nCompressed\t0\n", &twelve, false, zeros4},
        {"compressed, a record outside the vertices", "vcount\t4\nDeltaCount\t2\nCompressed\t1\n", &outside, true,
         {0, 0, 0, 2, 3, 4, 0, 0, 0, 0, 0, 0}},
        {"compressed, a record at the vertex count", "vcount\t4\nDeltaCount\t2\nCompressed\t1\n", &atCount, true,
         {0, 0, 0, 2, 3, 4, 0, 0, 0, 0, 0, 0}},
        {"compressed, a record at vertex -1", "vcount\t4\nDeltaCount\t2\nCompressed\t1\n", &negative, true,
         {0, 0, 0, 2, 3, 4, 0, 0, 0, 0, 0, 0}},
        {"negative vertex count", "vcount\t-5\nDeltaCount\t0\nCompressed\t0\n", &twelve, false, {}},
        // A NaN or infinite delta would take every resolved position with it.
        {"compressed, deltas that are not finite numbers", "vcount\t4\nDeltaCount\t2\nCompressed\t1\n", &notFinite,
         true, {0, 1, 0, 2, 3, 4, 0, 0, 0, 0, 0, 0}},
        {"expanded, deltas that are not finite numbers", "vcount\t2\nDeltaCount\t0\nCompressed\t0\n",
         &denseNotFinite, true, {0, 1, 2, 3, 0, 5}},
        {"strengths that are not finite numbers",
         "vcount\t4\nDeltaCount\t0\nCompressed\t0\nStrength\tnan\nMinStrength\t-inf\nMaxStrength\tinf\n", nullptr,
         true, zeros4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        MorphWarnings.clear();
        auto morph = LoadBlock(c.head, c.data);
        // The deltas are read before the warnings are counted, so a warning counts whether it
        // comes while loading or at the first expansion.
        const std::vector<float> deltas = morph->GetVCount() > 0 ? DeltasOf(*morph) : std::vector<float>{};
        EXPECT_EQ(deltas, c.deltas);
        EXPECT_FALSE(morph->IsCompressed());
        ASSERT_EQ(MorphWarnings.size(), c.warns ? 1u : 0u);
        if (c.warns) {
            EXPECT_NE(MorphWarnings[0].find("Loaded"), std::string::npos) << "the warning names the morph";
        }
        const std::string again = SaveText(*morph);
        EXPECT_NE(again.find("\tCompressed\t0\n"), std::string::npos);
        // A strength that is not a finite number keeps the default.
        EXPECT_EQ(morph->Strength, 1.0f);
        EXPECT_EQ(morph->MinStrength, 0.0f);
        EXPECT_EQ(morph->MaxStrength, 1.0f);
    }

    // Broken Base64 is reported by throwing; the morph the tree keeps stays usable.
    auto morph = std::make_unique<TKSN_Morph>(0, 0);
    FILE* f = std::tmpfile();
    // The data block announces four bytes, but its line holds characters outside the Base64
    // alphabet. The vertex count stands before it and is kept, which is why six zero floats are
    // expected after the throw.
    std::fputs("morph\tBad\n{\nvcount\t2\nDeltaCount\t1\nCompressed\t1\ndata\t\n{\nSize\t4\n!!!!\n}\n}\n", f);
    std::rewind(f);
    EXPECT_THROW(morph->LoadFromStream_Text(f), std::logic_error);
    std::fclose(f);
    EXPECT_EQ(DeltasOf(*morph), std::vector<float>(6, 0.0f));
}

// [Paging] -----------------------------------------------------------------

TEST_F(MorphTest, PagingKeepsValuesAndRespectsTheLock)
{
    TKSN_Morph morph(3, 1);
    morph.SetName("Brow");
    SetDelta(morph, 2, 4.0f, 5.0f, 6.0f);
    // Taken while the morph is in memory, as the reference for each later trip through the store.
    const std::vector<float> before = DeltasOf(morph);

    morph.NotInUse("EndUsingMorph");
    EXPECT_TRUE(morph.IsPagedOut());
    ASSERT_FALSE(MorphDebug.empty());
    EXPECT_EQ(MorphDebug.back(), "Storing the morph Brow in VM at location EndUsingMorph");
    // Unlike GetVertex, this call does not fetch the morph from the store but throws, so IsInUse
    // or a vertex access must come first.
    EXPECT_THROW(morph.GetPointerToExpandedArray(), std::logic_error) << "callers bring the morph into use first";
    EXPECT_EQ(DeltasOf(morph), before) << "any access fetches the morph back";
    EXPECT_FALSE(morph.IsPagedOut());

    // Saving a paged-out morph sends it back afterwards.
    morph.NotInUse("EndUsingMorph");
    // Saving needs the deltas in memory, so the morph is fetched for the write and then stored
    // again. Its paged state is the same before and after.
    const std::string text = SaveText(morph);
    EXPECT_TRUE(morph.IsPagedOut());
    morph.IsInUse("BeginUsingMorph");
    EXPECT_FALSE(morph.IsPagedOut());
    EXPECT_EQ(DeltasOf(morph), before);
    EXPECT_EQ(WithoutIdLines(SaveText(morph)), WithoutIdLines(text));

    TKSN_Morph locked(3, 1);
    locked.SetKeepInMemory(true);
    locked.NotInUse("EndUsingMorph");
    EXPECT_FALSE(locked.IsPagedOut()) << "a locked morph never leaves memory through NotInUse";
    // The lock is checked above for NotInUse. Here the morph is sent to the store directly and
    // then saved; unlike the unlocked morph, it must not be paged out again after the save.
    locked.StoreInVirtualMemory("explicit");
    SaveText(locked);
    EXPECT_FALSE(locked.IsPagedOut()) << "saving a locked morph leaves it in memory";
}

// [Editing] ----------------------------------------------------------------

TEST_F(MorphTest, ResizingCopyingAndAddingKeepTheRightDeltas)
{
    TKSN_Morph sparse(3, 1);
    sparse.InitializeCompressed(2);
    *sparse.GetDelta(0) = {1, {1, 2, 3}};
    *sparse.GetDelta(1) = {1, {4, 5, 6}};   // a later record for the same vertex
    int vertex = -1;
    float* delta = nullptr;
    std::vector<int> visited;
    for (bool more = sparse.GetFirstDelta(&vertex, &delta); more; more = sparse.GetNextDelta(&vertex, &delta))
        visited.push_back(vertex);
    EXPECT_EQ(visited, (std::vector<int>{1, 1})) << "iteration visits the records without expanding";
    EXPECT_TRUE(sparse.IsCompressed());

    TKSN_Morph sum(3, 1);
    SetDelta(sum, 1, 1, 1, 1);
    // Add applies each record in turn, so both records for vertex 1 count: 1+1+4 = 6, 1+2+5 = 8
    // and 1+3+6 = 10. Expansion differs, because there a later record replaces the earlier one.
    sum.Add(&sparse);
    EXPECT_EQ(DeltasOf(sum), (std::vector<float>{0, 0, 0, 6, 8, 10, 0, 0, 0}));
    EXPECT_TRUE(sparse.IsCompressed()) << "the other morph keeps its form";

    sparse.SetVCount(3);
    EXPECT_TRUE(sparse.IsCompressed()) << "the same count changes nothing";
    // A changed count expands the morph and gives the added vertex zero deltas.
    sparse.SetVCount(4);
    EXPECT_FALSE(sparse.IsCompressed());
    EXPECT_EQ(DeltasOf(sparse), (std::vector<float>{0, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0})) << "the later record wins";

    TKSN_Morph small(2, 1);
    SetDelta(small, 0, 9, 9, 9);
    // Morphs with different vertex counts are not added. The call only reports both counts, 3 and
    // 2, and the sum keeps its values.
    sum.Add(&small);
    EXPECT_EQ(MorphDebug.back(), "vcount != m->vcount in  TKSN_Morph::Add() (3, 2)");
    EXPECT_EQ(DeltasOf(sum)[3], 6.0f);

    TKSN_Morph target(2, 1);
    target.SetName("Target");
    target.Strength = 0.5f;
    // Copy resizes the target from two vertices to four and takes the deltas, but leaves its name
    // and strength alone. The source's ID is remembered.
    target.Copy(&sparse);
    EXPECT_EQ(target.GetVCount(), 4);
    EXPECT_EQ(DeltasOf(target), DeltasOf(sparse));
    EXPECT_STREQ(target.GetName(), "Target");
    EXPECT_EQ(target.Strength, 0.5f);
    EXPECT_EQ(target.GetCopiedFromID(), int32_t(sparse.GetID()));

    target.Clear();
    EXPECT_EQ(DeltasOf(target), std::vector<float>(12, 0.0f));

    // With no vertices there is no array to point to and no delta to visit, and Add and Clear must
    // cope with that.
    TKSN_Morph empty(0, 1);
    EXPECT_EQ(empty.GetPointerToExpandedArray(), nullptr);
    EXPECT_FALSE(empty.GetFirstDelta(&vertex, &delta));
    empty.Add(&sparse);
    empty.Clear();
    EXPECT_EQ(empty.GetVCount(), 0);

    TKSN_Morph truncated(5, 1);
    truncated.InitializeCompressed(3);
    for (int i = 0; i < 3; ++i)
        *truncated.GetDelta(i) = {i, {float(i + 1), 0, 0}};
    // Truncation can only lower the count: 5 leaves the three records as they are, while 1 drops
    // the records for vertices 1 and 2.
    truncated.TruncateDeltaCount(5);
    EXPECT_EQ(truncated.GetDeltaCount(), 3);
    truncated.TruncateDeltaCount(1);
    EXPECT_EQ(truncated.GetDeltaCount(), 1);
    EXPECT_EQ(DeltasOf(truncated), (std::vector<float>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// [Key frames] -------------------------------------------------------------

TEST_F(MorphTest, KeyFramesAreInsertedInOrderAndFreedWithTheHead)
{
    auto head = std::make_unique<TKSN_Morph>(2, 5);
    head->SetScriptStamp(3);
    SetDelta(*head, 0, 1, 2, 3);

    // The head itself is the frame at time 0. With false as the second argument the call only
    // searches and returns null when no frame has that time.
    EXPECT_EQ(head->GetCurrentFrameForDeforming(0, false), head.get());
    EXPECT_EQ(head->GetCurrentFrameForDeforming(10, false), nullptr);
    EXPECT_EQ(head->GetCurrentFrameForDeforming(-4, true), nullptr) << "nothing goes before the head";
    EXPECT_TRUE(MorphPrinted.empty());

    TKSN_Morph* f10 = head->GetCurrentFrameForDeforming(10, true);
    ASSERT_NE(f10, nullptr);
    EXPECT_EQ(MorphPrinted, (std::vector<std::string>{"Created a new key frame at time 10"}));
    EXPECT_EQ(MorphEvents, (std::vector<int>{439}));
    // Makes the frame at 10 differ from the head, so the checks below can tell which frame a new
    // one was copied from.
    SetDelta(*f10, 1, 7, 7, 7);

    // Created after the frame at 10 but linked in before it, so its deltas come from the head.
    TKSN_Morph* f5 = head->GetCurrentFrameForDeforming(5, true);
    EXPECT_EQ(head->GetCurrentFrameForDeforming(10, true), f10) << "an existing frame is found, not made";
    EXPECT_EQ(MorphPrinted.size(), 2u);
    TKSN_Morph* f20 = head->GetCurrentFrameForDeforming(20, true);

    std::vector<int> times;
    for (TKSN_Morph* f = head.get(); f; f = f->GetNextKeyFrame())
        times.push_back(f->GetKeyFrameTime());
    EXPECT_EQ(times, (std::vector<int>{0, 5, 10, 20}));
    EXPECT_EQ(DeltasOf(*f5), DeltasOf(*head)) << "a frame copies the one before it";
    EXPECT_EQ(DeltasOf(*f20), DeltasOf(*f10));
    EXPECT_EQ(f20->GetOwnerID(), 5u);
    EXPECT_EQ(f20->GetScriptStamp(), 3u);

    // The IDs are gathered first because the frame pointers dangle once the head is gone. Looking
    // them up afterwards shows that the head freed the whole chain.
    const uint32_t ids[] = {f5->GetID(), f10->GetID(), f20->GetID()};
    head.reset();
    for (uint32_t id : ids)
        EXPECT_EQ(__GetThingyFromID(id), nullptr);
}

} // namespace
