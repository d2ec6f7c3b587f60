// Document object base: name cleaning, custom properties, the basics of the
// text form, the generic block reader and the legacy chunk.
#include "KSN_Thingy.h"

#include "QORMemory.h"
#include "QORTextBlock.h"
#include "KsnTempFolder.h"
#include "KsnTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A stream over fixed text (or an empty one to write into), closed on scope exit.
// Records every key its own handler is offered.
class TRecordingThingy : public TKSN_Thingy {
public:
    // Claims each offered key by returning true, yet the reader test still finds the name set, so
    // claiming a key does not keep the basic keys from being handled.
    bool LoadFromStream_Text_ConsiderCommand(FILE*, char* key, char* value) override
    {
        seen.push_back(std::string(key) + "=" + value);
        return true;
    }
    std::vector<std::string> seen;
};

// Reads every "nest" key as a child block of its own class, recursing as the
// tree groups and meshes do.
class TNestingThingy : public TKSN_Thingy {
public:
    // The key line has been read already, so the child starts at its opening brace and must
    // consume up to the matching closing one before this level goes on. The child is discarded,
    // since only the depth of the recursion matters.
    bool LoadFromStream_Text_ConsiderCommand(FILE* file, char* key, char*) override
    {
        if (std::strcmp(key, "nest") != 0) return false;
        TNestingThingy child;
        child.LoadFromStream_Text(file);
        return true;
    }
};

void WriteKeyLineForTest(FILE* file, const char* key, const char* value)
{
    for (int i = 0; i < TextFileIndent; ++i) std::fputc('\t', file);
    std::fprintf(file, "%s\t%s\n", key, value);
}

} // namespace

TEST(QORThingyDocumentNames, UnsafeCharactersBecomeUnderscores)
{
    struct Case { const char* given; const char* stored; };
    const Case cases[] = {
        {"Head:Left/Eye 50%", "Head_Left_Eye 50_"},
        {"C:\\maps\\skin.png", "C__maps_skin.png"},
        {"plain name", "plain name"},
        {"50%d", "50_d"},   // a percent sign never survives to act as a format later
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        TKSN_Thingy direct;
        // SetName takes a printf format, so a given name goes in as an argument; used as the
        // format itself, "50%d" would ask for a number that was not passed.
        direct.SetName("%s", c.given);
        EXPECT_STREQ(direct.GetName(), c.stored);

        // The same cleaning applies to a name read from a file.
        TTempFile file(std::string("{\n\tname\t") + c.given + "\n}\n");
        TKSN_Thingy read;
        read.LoadFromStream_Text(file.f);
        EXPECT_STREQ(read.GetName(), c.stored);
    }
    TKSN_Thingy formatted;
    // Cleaning runs on the formatted text: the format yields Morph_3%, and the percent sign then
    // becomes an underscore.
    formatted.SetName("%s_%d%%", "Morph", 3);
    EXPECT_STREQ(formatted.GetName(), "Morph_3_");
}

// A key holds a flag, a pointer and a float array side by side, and setting the pointer or the
// flag leaves the other as it was. Reading an absent key gives false or null, and a count of 0.
TEST(QORThingyCustomProperties, KeysHoldIndependentMembers)
{
    TKSN_Thingy t;
    int count = -1;
    EXPECT_FALSE(t.GetCustomBooleanProperty("COMPLETELY_LOCKED"));
    EXPECT_EQ(t.GetCustomPointerProperty("SUBD_LEVEL_0"), nullptr);
    EXPECT_EQ(t.GetCustomFloatArrayProperty("DEFORMER_InitNormals", count), nullptr);
    EXPECT_EQ(count, 0);

    int marker = 0;
    t.SetCustomPointerProperty("SUBD_LEVEL_0", &marker);
    EXPECT_FALSE(t.GetCustomBooleanProperty("SUBD_LEVEL_0"));
    t.SetCustomBooleanProperty("SUBD_LEVEL_0", true);
    EXPECT_TRUE(t.GetCustomBooleanProperty("SUBD_LEVEL_0"));
    EXPECT_EQ(t.GetCustomPointerProperty("SUBD_LEVEL_0"), &marker);
    // Keys are exact: a prefix or another case is a different key.
    EXPECT_EQ(t.GetCustomPointerProperty("SUBD_LEVEL_"), nullptr);
    EXPECT_EQ(t.GetCustomPointerProperty("subd_level_0"), nullptr);

    // The thingy releases the stored array when it goes (checked by leak tools).
    auto* normals = static_cast<float*>(QORalloc(12 * 3 * sizeof(float)));
    // The count is in vectors of three floats, so the 36 floats allocated are stored as 12.
    t.SetCustomFloatArrayProperty("DEFORMER_InitNormals", normals, 12);
    EXPECT_EQ(t.GetCustomFloatArrayProperty("DEFORMER_InitNormals", count), normals);
    EXPECT_EQ(count, 12);

    // Clearing a key: the caller releases the array and stores null with count 0.
    float* old = t.GetCustomFloatArrayProperty("DEFORMER_InitNormals", count);
    QORfree(old);
    t.SetCustomFloatArrayProperty("DEFORMER_InitNormals", nullptr, 0);
    EXPECT_EQ(t.GetCustomFloatArrayProperty("DEFORMER_InitNormals", count), nullptr);
    EXPECT_EQ(count, 0);

    // The first array has been freed by hand, so this one is what the thingy still owns when the
    // test ends.
    auto* kept = static_cast<float*>(QORalloc(3 * sizeof(float)));
    t.SetCustomFloatArrayProperty("ARTIFACTS_OrigNormals", kept, 1);
}

TEST(QORThingyDocumentText, BasicsAreWrittenAtTheCurrentDepth)
{
    TKSN_Thingy t;
    t.SetName("Head");
    TTempFile file;
    {
        TStartTextFileBlock block("object", t.GetName(), file.f, true);
        // Writes only the lines inside the braces; the block object adds the key line and the
        // braces. Current is left out while it is false, so the first pass gives four lines and
        // the second, after the flags change, gives five.
        t.SaveToStream_Text(file.f, true);
        t.current = true;
        t.SetReadOnly(true);
        t.collapsed = false;
        t.SaveBasicStuff_Text(file.f);
    }
    EXPECT_EQ(TextFileIndent, 0);
    const std::string id = std::to_string(t.GetID());
    EXPECT_EQ(file.All(), "object\tHead\n{\n"
                          "\tName\tHead\n\tReadOnly\t0\n\tCollapsed\t1\n\tID\t" + id + "\n"
                          "\tName\tHead\n\tReadOnly\t1\n\tCollapsed\t0\n\tID\t" + id + "\n\tCurrent\t1\n"
                          "}\n");
}

TEST(QORThingyDocumentText, ReaderSkipsUnknownNestedBlocksAndStopsAtItsEnd)
{
    // The reader passes over the key line to the opening brace without offering it to the handler.
    // The handler is offered the future line but nothing from the block below it. Blanks around
    // NAME and its value are trimmed, and that key matches although it is in capitals.
    TTempFile file("object\tX\n"
                   "{\n"
                   "\tName\tFirst\n"
                   "\tfuture\tblock\n"
                   "\t{\n"
                   "\t\tName\tWrong\n"
                   "\t\tinner\t\n"
                   "\t\t{\n"
                   "\t\t\tName\tWrong too\n"
                   "\t\t}\n"
                   "\t\tReadOnly\t1\n"
                   "\t}\n"
                   "\t NAME \t Second name \r\n"
                   "\treadonly\t1\n"
                   "\tCurrent\t1\n"
                   "\tWeight\t7\n"
                   "}\n"
                   "after\tblock\n");
    TRecordingThingy t;
    EXPECT_TRUE(t.LoadFromStream_Text(file.f));
    EXPECT_STREQ(t.GetName(), "Second name");
    EXPECT_FALSE(t.readOnly) << "lower-case readonly and the skipped block's ReadOnly must be ignored";
    EXPECT_TRUE(t.current);
    const std::vector<std::string> expected = {"Name=First", "future=block", "NAME=Second name",
                                               "readonly=1", "Current=1", "Weight=7"};
    EXPECT_EQ(t.seen, expected);

    char rest[64] = {};
    ASSERT_NE(std::fgets(rest, sizeof rest, file.f), nullptr);
    EXPECT_STREQ(rest, "after\tblock\n");
}

// The texts end before any block, after the key line, inside a value and inside a nested block.
// Unlike the array reader, which throws on a block cut short, this one returns true.
TEST(QORThingyDocumentText, ReaderSurvivesTruncatedFiles)
{
    const char* texts[] = {"", "object\tX\n", "{\n\tName\tA", "{\n\tfuture\t\n\t{\n\t\tkey\tv\n"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        TTempFile file(text);
        TKSN_Thingy t;
        EXPECT_TRUE(t.LoadFromStream_Text(file.f));
    }
}

// A stream that hands out its text and then fails to read, as a damaged
// disk does: the error flag is set, never the end-of-file flag.
FILE* OpenFailingAfter(const std::string& text)
{
    struct TState {
        std::string Text;
        size_t At = 0;
    };
    cookie_io_functions_t io{};
    // Returning -1 reports an error, while 0 would mean the end of the file. A request may be
    // smaller than the remaining text, so At keeps the place between calls. Empty text fails on
    // the first read.
    io.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
        auto* state = static_cast<TState*>(cookie);
        if (state->At >= state->Text.size()) return -1;
        const size_t n = std::min(size, state->Text.size() - state->At);
        std::memcpy(buffer, state->Text.data() + state->At, n);
        state->At += n;
        return ssize_t(n);
    };
    // fclose on the stream calls this, which frees the state handed over in fopencookie.
    io.close = [](void* cookie) {
        delete static_cast<TState*>(cookie);
        return 0;
    };
    return fopencookie(new TState{text}, "r", io);
}

// A read error leaves feof false, so a loop that waits only for feof would never end. The check of
// ferror confirms that the failing read was reached.
TEST(QORThingyDocumentText, ReaderStopsAtAReadError)
{
    // Before the block, inside it, and inside a nested block it skips.
    const char* texts[] = {"", "object\tX\n{\n\tName\tA\n", "{\n\tfuture\t\n\t{\n\t\tkey\tv\n"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        FILE* file = OpenFailingAfter(text);
        ASSERT_NE(file, nullptr);
        TKSN_Thingy t;
        t.LoadFromStream_Text(file);   // returns instead of waiting for an end that never comes
        EXPECT_TRUE(std::ferror(file));
        std::fclose(file);
    }
}

TEST(QORThingyLegacyChunk, BaseChunkRoundTrip)
{
    TKSN_Thingy t;
    t.chunkType = 77;
    t.SetReadOnly(true);
    const std::string longName(300, 'n');
    t.SetName("%s", longName.c_str());
    TTempFile file;
    ASSERT_TRUE(t.SaveToStream_Bin(file.f));
    const std::string bytes = file.All();
    // The header takes 18 bytes: 10 for the tag with its terminator, 4 for the type and 4 for the
    // length. The 261 bytes after it are the name field of 256, one more byte and the 4-byte ID at
    // offset 275.
    ASSERT_EQ(bytes.size(), 279u);
    EXPECT_EQ(std::memcmp(bytes.data(), "TRVNCHUNK", 10), 0);
    int32_t type = 0, length = 0;
    uint32_t id = 0;
    std::memcpy(&type, bytes.data() + 10, 4);
    std::memcpy(&length, bytes.data() + 14, 4);
    std::memcpy(&id, bytes.data() + 275, 4);
    EXPECT_EQ(type, 77);
    EXPECT_EQ(length, 261);
    EXPECT_EQ(id, t.GetID());
    EXPECT_EQ(bytes[18 + 255], '\0') << "the name field keeps a terminator";

    TKSN_Thingy back;
    // LoadFromStream expects the body alone, so the 18 header bytes are skipped first. The stored
    // ID is not taken over: the loaded thingy has a different one.
    std::fseek(file.f, 18, SEEK_SET);
    EXPECT_TRUE(back.LoadFromStream(file.f));
    EXPECT_EQ(std::string(back.GetName()), longName.substr(0, 255));
    EXPECT_TRUE(back.IsReadOnly());
    EXPECT_NE(back.GetID(), t.GetID());

    TKSN_Thingy truncated;
    TTempFile shortFile(bytes.substr(18, 100));
    EXPECT_FALSE(truncated.LoadFromStream(shortFile.f));
}

TEST(QORThingyDocumentNames, NamesRoundTripExactlyThroughRealFiles)
{
    TTempFolder folder("ksn_names_");
    ASSERT_TRUE(folder.IsOpen());
    const std::string longName(999, 'n');
    // 997 ASCII bytes then a 3-byte character: the limit of 999 falls inside it.
    const std::string cutInside = std::string(997, 'a') + "\xe2\x82\xac" + "tail";
    struct Case { const char* label; std::string given; std::string stored; };
    // A name of 999 characters plus its key overflows a 1000-byte line buffer, and a reader that
    // split the line could take the final brace for the end of the block. Some literals are split
    // after a hex escape because a following C, D or c is itself a hex digit and would join the
    // escape.
    const Case cases[] = {
        {"longest name, tail a brace", longName.substr(0, 998) + "}", longName.substr(0, 998) + "}"},
        {"over the limit", longName + "xyz", longName},
        {"cut inside a UTF-8 character", cutInside, std::string(997, 'a')},
        {"newline would inject a key", "Eyes\n\tReadOnly\t1", "Eyes\tReadOnly\t1"},
        {"control characters and DEL", "A\rB\x01" "C\x7f" "D", "ABCD"},
        {"surrounding blanks the reader trims", " \t Smile\t ", "Smile"},
        {"a tab inside survives", "Head\tArm", "Head\tArm"},
        {"UTF-8 kept", "L\xc3\xa4" "cheln", "L\xc3\xa4" "cheln"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TKSN_Thingy original;
        original.SetName("%s", c.given.c_str());
        EXPECT_EQ(std::string(original.GetName()), c.stored);
        EXPECT_EQ(KSN_StoredName(c.given), c.stored);
        {
            TOpenFile out(folder.Path("name.txt"), "wb");
            ASSERT_NE(out.f, nullptr);
            // Declared after the file, so it is destroyed first and writes its closing brace while
            // the stream is still open.
            TStartTextFileBlock block("object", original.GetName(), out.f, true);
            original.SaveToStream_Text(out.f, true);
            // This key follows the name and acts as a marker: the handler sees it only if the name
            // did not end the block.
            WriteKeyLineForTest(out.f, "Weight", "7");
        }
        TOpenFile in(folder.Path("name.txt"), "rb");
        ASSERT_NE(in.f, nullptr);
        TRecordingThingy back;
        back.LoadFromStream_Text(in.f);
        EXPECT_EQ(std::string(back.GetName()), c.stored);
        EXPECT_FALSE(back.readOnly);
        ASSERT_FALSE(back.seen.empty());
        EXPECT_EQ(back.seen.back(), "Weight=7") << "the block must not close early";
    }
}

TEST(QORThingyDocumentText, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    TBoxRecorder boxes(TOSBoxAnswer::Ok);
    OS.SetDialogProvider(&boxes);
    TTempFolder folder("ksn_depth_");
    ASSERT_TRUE(folder.IsOpen());
    struct Case { int levels; bool accepted; };
    // top reads the outermost block itself, so the level count equals the number of nested reader
    // calls. The limit itself is accepted and one more is refused; 20000 shows that the refusal
    // comes before the stack runs out.
    const Case cases[] = {{50, true}, {QORMaxTextBlockDepth, true}, {QORMaxTextBlockDepth + 1, false}, {20000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        // Nested blocks that every level's reader handles itself, as a tree's groups do.
        std::string text;
        for (int i = 0; i < c.levels; ++i) text += "nest\t\n{\n";
        for (int i = 0; i < c.levels; ++i) text += "}\n";
        TOpenFile in(folder.Write("deep.txt", text), "rb");
        ASSERT_NE(in.f, nullptr);
        std::string keyLine;
        ASSERT_TRUE(QORReadTextLine(in.f, keyLine));
        TNestingThingy top;
        boxes.Boxes.clear();
        if (c.accepted) {
            EXPECT_NO_THROW(top.LoadFromStream_Text(in.f));
            EXPECT_TRUE(boxes.Boxes.empty());
        } else {
            EXPECT_THROW(top.LoadFromStream_Text(in.f), std::logic_error);
            ASSERT_EQ(boxes.Boxes.size(), 1u);
            EXPECT_EQ(boxes.Boxes[0], "Invalid data in file");
        }
    }
    // The refusal leaves the depth count balanced: a shallow file reads again.
    TOpenFile in(folder.Write("flat.txt", "{\n\tName\tFlat\n}\n"), "rb");
    TKSN_Thingy flat;
    EXPECT_NO_THROW(flat.LoadFromStream_Text(in.f));
    EXPECT_STREQ(flat.GetName(), "Flat");
    // boxes is a local object, so OS must drop its address before the scope ends.
    OS.SetDialogProvider(nullptr);
}

TEST(QORThingyLegacyChunk, LongNamesAreCutOnACharacterBoundary)
{
    // 254 ASCII bytes and a 2-byte character: the 255 bytes the field keeps end inside it.
    const std::string name = std::string(254, 'a') + "\xc3\xa9" + "z";
    TKSN_Thingy original;
    original.SetName("%s", name.c_str());
    TTempFile file;
    // Writes the body without the chunk header, so a rewind is enough before loading, where a full
    // chunk needs a seek to 18. The first byte of the split character would be the 255th, so it is
    // dropped too and 254 bytes stay.
    ASSERT_TRUE(original.SaveBasicStuff(file.f));
    std::rewind(file.f);
    TKSN_Thingy back;
    ASSERT_TRUE(back.LoadFromStream(file.f));
    EXPECT_EQ(std::string(back.GetName()), std::string(254, 'a'));
}
