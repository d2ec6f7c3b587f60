// The OpenGL driver test against a table written here: which row a driver
// matches, what the user is asked, and what each answer does.
#include "KSN_OpenGLTest.h"

#include "KSN_ShellTestSupport.h"
#include "QORGL.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <functional>

namespace {

// A line needs at least 16 fields to count. The opening line has 15 and is skipped, the first line
// that is long enough is taken as the header, and the rows follow. Quotes keep spaces and commas
// inside one field, and fields beyond the sixteenth are ignored, as in row 4. The rows end in
// different ways on purpose: CR LF, CR alone, LF CR and LF.
const char* const Table =
    "too few fields a b c d e f g h i j k l\n"
    "Id Vendor Renderer Version OS Tested R1 R2 R3 Status WebPage Flag1 Flag2 AllowMinimize R4 Comment\n"
    "1 ACME \"Card A\" 1.0 x x x x x 3 - 1 1 0 x \"plain card\"\r\n"
    "2 ACME \"Card B\" old x x x x x 1 http://b.example 1 1 1 x \"issues of B\"\r"
    "3 ACME \"Card B\" 2.0 x x x x x 0 - 1 1 0 x \"exact B\"\n\r"
    "short line\n"
    "4 \"Zeta Corp\" \"Renderer Z\" x x x x x x 2 http://z.example 0 0 1 x \"first z\" extra fields\n"
    "5 \"Zeta Corp\" \"Renderer Z\" y x x x x x 0 - 0 0 1 x \"second z\"\n"
    "6 \"Quoted, Inc.\" \"GPU with spaces\" 1 x x x x x -1 - 0 0 0 x \"odd status\"\n";

struct TStderrProvider : TShellTestProvider {
    TOSBoxAnswer ShowBox(TOSBoxKind kind, const char* title, const char* text, bool yes) override
    {
        std::fprintf(stderr, "BOX: %s\n", text);
        return TShellTestProvider::ShowBox(kind, title, text, yes);
    }
};

class OpenGLDriverTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // The table is written anew for each test, so a test may delete or replace it freely.
        WriteFile(Main / "Data" / "OpenGL_Database.csv", Table);
        new TKSN_Application("Kestrune");
        Provider.Boxes.clear();
    }
};

TEST_F(OpenGLDriverTest, TheTableIsReadLikeACommandLine)
{
    TKSN_VideoCard_DataBase db;
    db.LoadFromFile((Main / "Data" / "OpenGL_Database.csv").c_str());
    // Nine lines, less the two short ones and the header, leave six rows. They stay in file order,
    // so List[1] is the row with Id 2.
    ASSERT_EQ(db.List.size(), 6u);
    const TKSN_VideoCard_DataBaseNode& b = *db.List[1];
    EXPECT_EQ(b.renderer, "Card B");
    EXPECT_EQ(b.version, "old");
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.webPage, "http://b.example");
    EXPECT_EQ(b.comment, "issues of B");
    EXPECT_TRUE(b.allowMinimize);
    EXPECT_EQ(db.List[2]->version, "2.0") << "CR, CR LF and LF CR all end a line";
    EXPECT_EQ(db.List[5]->vendor, "Quoted, Inc.");
    EXPECT_EQ(db.List[5]->status, -1);

    // A table whose only long line is its header has no rows.
    WriteFile(Root / "header.csv", "a b c d e f g h i j k l m n o p\nshort row\n");
    // The first line has exactly 16 fields and is used up as the header, and the second is too
    // short to be a row.
    TKSN_VideoCard_DataBase empty;
    empty.LoadFromFile((Root / "header.csv").c_str());
    EXPECT_TRUE(empty.List.empty());
}

TEST_F(OpenGLDriverTest, NumbersTooLargeForAnIntTakeTheNearestOne)
{
    // Wrapped round, these would read as status 0 (not compatible) and flags off.
    WriteFile(Root / "huge.csv", "a b c d e f g h i j k l m n o p\n"
                                 "1 V R 1 x x x x x 4294967296 - 4294967296 0 4294967296 x c\n"
                                 "2 V R 2 x x x x x -99999999999999999999 - 0 0 0 x c\n");
    TKSN_VideoCard_DataBase db;
    db.LoadFromFile((Root / "huge.csv").c_str());
    ASSERT_EQ(db.List.size(), 2u);
    // The table holds 2 to the power of 32 here, whose lower 32 bits are all zero.
    EXPECT_EQ(db.List[0]->status, INT32_MAX);
    // A flag is true for a number other than zero, so the limited value still counts as set.
    EXPECT_TRUE(db.List[0]->firstFlag);
    EXPECT_TRUE(db.List[0]->allowMinimize);
    // This number does not fit into 64 bits either, so the limit has to hold for the reading of
    // the digits as well as for the step down to int.
    EXPECT_EQ(db.List[1]->status, INT32_MIN);
}

TEST_F(OpenGLDriverTest, TheDriverIsMatchedAndTheUserAskedByStatus)
{
    struct Case {
        const char* name;
        const char* vendor;
        const char* renderer;
        const char* version;
        std::vector<TOSBoxAnswer> answers;
        std::string question;   // "" when nothing may be asked
        bool allowMinimize;
    };
    // Vendor and renderer are compared without regard to letter case. Among the rows of a card an
    // exact version wins: "2.0" takes row 3 although row 2 comes first. With another version or
    // none, the first row of the card is used, so "3.0" takes row 2. Status 0 asks whether to run
    // anyway, 1 and 2 offer the web page, and 3 and -1 ask nothing.
    const Case cases[] = {
        {"compatible, vendor in another letter case", "acme", "CARD A", "9.9", {}, "", false},
        {"exact version wins over an earlier row", "ACME", "Card B", "2.0", {TOSBoxAnswer::Yes},
         "The video card drivers on this computer (ACME, Card B) is not compatible with Kestrune.\n\n"
         "Comment: exact B\n\nWould you like to try to run it anyway?",
         false},
        {"without an exact version the first row of the card", "ACME", "Card B", "3.0", {TOSBoxAnswer::No},
         "The video card drivers on this computer (ACME, Card B) may have some issues with Kestrune.\n\n"
         "Comment: issues of B\n\nWould you like to visit the web site and read about it?",
         true},
        {"no version reported", "Zeta Corp", "Renderer Z", nullptr, {TOSBoxAnswer::No},
         "The video card drivers on this computer (Zeta Corp, Renderer Z) may have some issues with Kestrune.\n\n"
         "Comment: first z\n\nWould you like to visit the web site and read about it?",
         true},
        {"an odd status matches silently", "Quoted, Inc.", "GPU with spaces", "1", {}, "", false},
        {"an unknown card", "Nobody", "Nothing", "1", {}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from true shows where the value comes from: a matched row puts its own setting
        // in place, also when no question is asked, while an unknown card leaves it alone.
        App->allowMinimize = true;
        Provider.Boxes.clear();
        Provider.Answers.assign(c.answers.begin(), c.answers.end());
        TestOpenGLDriver(c.vendor, c.renderer, c.version, "GL_EXT_something");
        if (c.question.empty()) {
            EXPECT_TRUE(Provider.Boxes.empty());
        } else {
            // The count is asserted first, since reading Boxes[0] from an empty list would be
            // undefined.
            ASSERT_EQ(Provider.Boxes.size(), 1u);
            EXPECT_EQ(Provider.Boxes[0], c.question);
        }
        EXPECT_EQ(App->allowMinimize, c.allowMinimize);
    }
}

TEST_F(OpenGLDriverTest, NoContextMeansNoTest)
{
    QORglut_TextureCompressionSupported = false;
    // The null extension text stands for a missing context. This driver would match row 3 and
    // raise a question, so the absence of boxes shows that the test was skipped.
    TestOpenGLDriver("ACME", "Card B", "2.0", nullptr);
    EXPECT_TRUE(Provider.Boxes.empty());
    // An unknown card matches no row, which leaves only the search for texture compression in the
    // extension list to be seen.
    TestOpenGLDriver("Nobody", "Nothing", "1", "GL_ARB_multitexture GL_ARB_texture_compression GL_EXT_x");
    EXPECT_TRUE(QORglut_TextureCompressionSupported);
}

TEST_F(OpenGLDriverTest, AMissingTableIsReportedAndStartUpGoesOn)
{
    fs::remove(Main / "Data" / "OpenGL_Database.csv");
    TestOpenGLDriver("ACME", "Card B", "2.0", "");
    // One box, and the call has returned: a missing table is reported once and does not end the
    // program.
    ASSERT_EQ(Provider.Boxes.size(), 1u);
    EXPECT_EQ(Provider.Boxes[0], "Cannot open the file " + MainPath() + "Data/OpenGL_Database.csv");
}

TEST_F(OpenGLDriverTest, ATableThatIsNotAPlainFileIsReportedAndNotRead)
{
    // Reading a pipe nobody writes to or an endless device would never finish.
    const fs::path table = Main / "Data" / "OpenGL_Database.csv";
    const std::string expected = "Cannot open the file " + MainPath() + "Data/OpenGL_Database.csv";
    // Each case carries the step that puts something other than a plain file in the table's place.
    struct Case {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"pipe", [&] { ASSERT_EQ(::mkfifo(table.c_str(), 0600), 0); }},
        {"endless device", [&] { fs::create_symlink("/dev/zero", table); }},
        {"folder", [&] { fs::create_directories(table); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the table written by SetUp or what the previous case left. For the symbolic link
        // only the link goes, not the device it points to.
        fs::remove_all(table);
        c.make();
        Provider.Boxes.clear();
        TestOpenGLDriver("ACME", "Card B", "2.0", "");
        ASSERT_EQ(Provider.Boxes.size(), 1u);
        EXPECT_EQ(Provider.Boxes[0], expected);
    }
}

TEST_F(OpenGLDriverTest, DecliningAnIncompatibleDriverEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static TStderrProvider stderrProvider;
    // The answer is set on the provider that prints to stderr, because that one replaces the
    // fixture's own for this test.
    stderrProvider.Answers.assign({TOSBoxAnswer::No});
    OS.SetDialogProvider(&stderrProvider);
    // Row 3 has status 0, and answering No to running anyway ends the process with code 1. The
    // brackets are escaped because the text is matched as a regular expression.
    EXPECT_EXIT(TestOpenGLDriver("ACME", "Card B", "2.0", ""), ::testing::ExitedWithCode(1),
                "BOX: The video card drivers on this computer \\(ACME, Card B\\) is not compatible");
}

} // namespace
