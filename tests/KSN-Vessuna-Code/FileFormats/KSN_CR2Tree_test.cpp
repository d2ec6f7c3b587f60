// The CR2 brace tree (read, print, search, malformed files), the string
// tables and the Poser path conversions.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KSN_CR2Import.h"
#include "KSN_CR2StringRes.h"
#include "KSN_CR2Tree.h"
#include "OS.h"

namespace fs = std::filesystem;

namespace {

// Checks the reader and printer of the brace tree, then the string tables and the path
// conversions. RoundTrip carries most of the tree tests: it writes a text to a temporary file,
// reads it into a tree and prints that tree back, so expected results can be given as plain text.
// Warnings raised on the way are gathered in a shared list, which SetUp empties and some tests
// clear again before they count. The string and path tests call free functions and use no fixture.
class CR2TreeTest : public ::testing::Test {
protected:
    fs::path Folder;
    // Static because the handler set in SetUp captures nothing and so cannot reach a member of the
    // test object.
    static inline std::vector<std::string> Warnings;

    void SetUp() override
    {
        static int counter = 0;
        // The process id keeps test programs running side by side apart, and the counter separates
        // the tests of one run.
        Folder = fs::temp_directory_path() /
                 ("ksn_cr2tree_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
        // Process ids are reused, so a folder left by an interrupted run could have the same name.
        fs::remove_all(Folder);
        fs::create_directories(Folder);
        Warnings.clear();
        OS.AssignOnWarningMessage([](char* text) { Warnings.push_back(text); });
    }
    void TearDown() override
    {
        // The handler is taken off so that later tests in the same program do not add to this
        // list.
        OS.AssignOnWarningMessage(nullptr);
        fs::remove_all(Folder);
    }

    std::string Write(const std::string& name, const std::string& text)
    {
        const fs::path path = Folder / name;
        // The stream is a temporary that is closed at the end of the statement, so the file is
        // complete before its path is handed out. Writing the same name again replaces the earlier
        // text.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // Prints into an unnamed temporary file, rewinds it and reads it back. The file disappears
    // when it is closed.
    static std::string Print(TQORCR2TreeNode* root)
    {
        FILE* file = std::tmpfile();
        EXPECT_TRUE(root->PrintTree(file, root->GetChild(), 0));
        std::rewind(file);
        std::string out;
        // c is an int so that byte 255, which PrintedFigure contains, differs from EOF; held in a
        // char, it could end the loop early.
        for (int c; (c = std::fgetc(file)) != EOF;) out += char(c);
        std::fclose(file);
        return out;
    }

    // The tree belongs to the caller and is freed here after printing. A failed read is reported
    // and gives an empty string, so the caller's comparison fails too instead of a null pointer
    // being used.
    std::string RoundTrip(const std::string& text, bool noMerge = true)
    {
        std::unique_ptr<TQORCR2TreeNode> root(ImportCR2Tree(Write("t.cr2", text).c_str(), noMerge));
        EXPECT_TRUE(root);
        return root ? Print(root.get()) : std::string();
    }
};

// A small figure in the printed form: tabs, one blank between command and
// parameter, LF line ends, two sections of two actors and a figure block.
std::string PrintedFigure()
{
    // A parameter of 20000 characters would come back shortened if reading or printing cut long
    // lines.
    std::string longParameter(20000, 'q');
    std::string high;
    // Every byte value from 128 to 255 once. The sequence is not valid UTF-8, so it survives only
    // if the bytes are passed through without conversion.
    for (int c = 128; c < 256; ++c) high += char(c);
    // "version", "empty" and "figure" have no parameter and keep a blank before the line end.
    // Without those blanks the text would not match the printer's output byte for byte.
    return "{\n"
           "\tversion \n"
           "\t{\n"
           "\t\tnumber 4.01\n"
           "\t}\n"
           "\tfigureResFile :Runtime:Geometries:x:x.obj\n"
           "\tactor BODY:1\n"
           "\t{\n"
           "\t\tstorageOffset 0 0 0\n"
           "\t}\n"
           "\tactor hip:1\n"
           "\t{\n"
           "\t\tname " + high + "\n"
           "\t\tlong " + longParameter + "\n"
           "\t\tempty \n"
           "\t\t{\n"
           "\t\t}\n"
           "\t}\n"
           "\tfigure \n"
           "\t{\n"
           "\t\tname Figure 1\n"
           "\t}\n"
           "}\n";
}

TEST_F(CR2TreeTest, PrintedFormReadsAndPrintsByteForByte)
{
    const std::string text = PrintedFigure();
    const std::string printed = RoundTrip(text);
    // Compared as a bool so that a mismatch reports two sizes and not the whole 20000-character
    // text.
    EXPECT_TRUE(printed == text) << "printed " << printed.size() << " bytes of " << text.size();
}

TEST_F(CR2TreeTest, ReaderNormalisesLayoutAndKeepsStructure)
{
    struct TCase {
        const char* name;
        // A std::string and not a char pointer, because one source contains a NUL byte that would
        // end a C string.
        std::string source;
        std::string printed;
    };
    // The NUL case gives its length explicitly, or the text would stop after the "a". The 13
    // covers twelve characters and the literal's closing NUL, which the reader drops like the one
    // in the middle.
    const std::vector<TCase> cases = {
        {"blanks become one space, CR LF ends", "{\r\n  actor   hip:1  \r\n{\r\nx 1\r\n}\r\n}\r\n",
         "{\n\tactor hip:1\n\t{\n\t\tx 1\n\t}\n}\n"},
        {"brace then close after an entry writes an empty block", "{\na 1\n{\n}\nb 2\n}\n",
         "{\n\ta 1\n\t{\n\t}\n\tb 2\n}\n"},
        {"a word beginning with { opens a block", "{\na\n{x\nb 2\n}\n}\n", "{\n\ta \n\t{\n\t\tb 2\n\t}\n}\n"},
        {"entries before the first brace and after the last are dropped", "early 1\n{\na 1\n}\nlate 2\n",
         "{\n\ta 1\n}\n"},
        {"NUL bytes are dropped, empty lines skipped", std::string("{\n\na\0b 1\n\n}\n", 13),
         "{\n\tab 1\n}\n"},
        {"a UTF-8 byte-order mark is dropped", "\xEF\xBB\xBF{\r\na 1\r\n}\r\n", "{\n\ta 1\n}\n"},
        {"the mark's bytes after the start are kept", "{\na \xEF\xBB\xBF\n}\n", "{\n\ta \xEF\xBB\xBF\n}\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RoundTrip(c.source), c.printed);
    }
}

TEST_F(CR2TreeTest, MergingJoinsRepeatedActorSectionsIgnoringTheSuffix)
{
    const std::string source = "{\nactor hip:1\n{\na 1\n}\nactor BODY\n{\n}\nactor hip:2\n{\nb 2\n}\nnext 3\n}\n";
    // The entries of hip:2 are appended to hip:1, since the two differ only after the colon. "next
    // 3" stood behind hip:2 and now follows the joined section, which puts it ahead of BODY.
    EXPECT_EQ(RoundTrip(source, false),
              "{\n\tactor hip:1\n\t{\n\t\ta 1\n\t\tb 2\n\t}\n\tnext 3\n\tactor BODY\n\t{\n\t}\n}\n");
    // Without merging each section stays where it was.
    EXPECT_EQ(RoundTrip(source, true), "{\n\tactor hip:1\n\t{\n\t\ta 1\n\t}\n\tactor BODY\n\t{\n\t}\n"
                                       "\tactor hip:2\n\t{\n\t\tb 2\n\t}\n\tnext 3\n}\n");
}

// The inner line has the same command and name as the block around it, so a merge that looked at
// text alone would join the two. Joining applies to top-level sections, and the entries after the
// closing braces must still land at their proper depth.
TEST_F(CR2TreeTest, MergingLeavesActorLinesInsideBlocksWhereTheyAre)
{
    struct TCase {
        const char* name;
        const char* source;
        const char* printed;
    };
    const TCase cases[] = {
        {"two blocks deep, then every block closes", "{\nactor hip\n{\nx\n{\nactor hip\n}\n}\n}\n",
         "{\n\tactor hip\n\t{\n\t\tx \n\t\t{\n\t\t\tactor hip\n\t\t}\n\t}\n}\n"},
        {"one block deep, then a top-level entry", "{\nprop ball\n{\nprop ball\n}\nnext 1\n}\n",
         "{\n\tprop ball\n\t{\n\t\tprop ball\n\t}\n\tnext 1\n}\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RoundTrip(c.source, false), c.printed);
    }
}

TEST_F(CR2TreeTest, MalformedFilesGiveAWarningNamingFileLineAndFaultAndNoTree)
{
    struct TCase {
        const char* name;
        const char* text;
        const char* expected;
    };
    // The number at the end of a message tells the two faults apart: (1) for a brace opened and
    // (2) for one closed where no block is current. Lines count from 1, and a cut file is reported
    // at its last line.
    const TCase cases[] = {
        {"extra close", "{\na 1\n}\n}\n", "line 4: Error parsing the file (CurrentNode == NULL) (2)"},
        {"close before any open", "}\n{\n}\n", "line 1: Error parsing the file (CurrentNode == NULL) (2)"},
        {"open after the root closed", "{\na 1\n}\n{\nb 2\n}\n",
         "line 4: Error parsing the file (CurrentNode == NULL) (1)"},
        {"cut file", "{\na 1\n{\nb 2\n", "line 4: the file ends inside a block"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that the count of one below refers to this file alone.
        Warnings.clear();
        const std::string path = Write("bad.cr2", c.text);
        EXPECT_EQ(ImportCR2Tree(path.c_str(), true), nullptr);
        ASSERT_EQ(Warnings.size(), 1u);
        EXPECT_NE(Warnings[0].find("\"" + path + "\""), std::string::npos) << Warnings[0];
        EXPECT_NE(Warnings[0].find(c.expected), std::string::npos) << Warnings[0];
    }
    // Nesting beyond any figure is refused instead of overrunning the stack.
    std::string deep;
    // The loop includes the limit, so the text opens one block more than KSN_CR2_MAX_DEPTH.
    for (int i = 0; i <= KSN_CR2_MAX_DEPTH; ++i) deep += "{\n";
    // ImportCR2TreeOrThrow passes the fault on as an exception, where ImportCR2Tree above turns it
    // into a warning and a null result.
    EXPECT_THROW(ImportCR2TreeOrThrow(Write("deep.cr2", deep).c_str(), true), TKSN_CR2Error);
}

TEST_F(CR2TreeTest, MissingFileOrNoBraceGivesNullSilently)
{
    Warnings.clear();
    EXPECT_EQ(ImportCR2Tree((Folder / "none.cr2").c_str(), true), nullptr);
    // Readable text without a brace has no root block. It counts as "not a figure" and not as
    // malformed, hence no warning.
    EXPECT_EQ(ImportCR2Tree(Write("flat.cr2", "a 1\nb 2\n").c_str(), true), nullptr);
    // No plain file: an endless device and a pipe nobody writes to would never finish.
    ASSERT_EQ(::mkfifo((Folder / "pipe.cr2").c_str(), 0600), 0);
    // The link has an ordinary name and leads to a device, so the check has to look at the link's
    // target.
    fs::create_symlink("/dev/zero", Folder / "zero.cr2");
    for (const char* name : {"pipe.cr2", "zero.cr2"})
        EXPECT_EQ(ImportCR2Tree((Folder / name).c_str(), true), nullptr) << name;
    EXPECT_TRUE(Warnings.empty());
}

// A null command or parameter matches anything, and case is ignored: "ACTOR chest:1" is found as
// an actor. The flag at the end makes the comparison ignore what follows the colon.
TEST_F(CR2TreeTest, FindAndFindNextMatchCommandsAndParameters)
{
    std::unique_ptr<TQORCR2TreeNode> root(ImportCR2Tree(
        Write("f.cr2", "{\nactor hip:1\nACTOR chest:1\nprop ball\nactor HIP:2\nactor hipster\n}\n").c_str(), true));
    ASSERT_TRUE(root);
    TQORCR2TreeNode* first = root->Find("actor", nullptr, false);
    ASSERT_TRUE(first);
    EXPECT_STREQ(first->GetParameter(), "hip:1");
    EXPECT_STREQ(root->Find(nullptr, nullptr, false)->GetParameter(), "hip:1");
    EXPECT_STREQ(root->Find(nullptr, "ball", false)->GetCommand(), "prop");
    // Suffix ignored: hip:2 follows hip:1; whole text: it does not.
    EXPECT_STREQ(first->FindNext("actor", "hip:1", true)->GetParameter(), "HIP:2");
    EXPECT_EQ(first->FindNext("actor", "hip:1", false), nullptr);
    std::vector<std::string> actors;
    // Passing no parameter walks all the actors in file order and steps over the prop between
    // them.
    for (TQORCR2TreeNode* n = first; n; n = n->FindNext("actor", nullptr, false)) actors.push_back(n->GetParameter());
    EXPECT_EQ(actors, (std::vector<std::string>{"hip:1", "chest:1", "HIP:2", "hipster"}));
}

// The long texts differ only in character 301, so a comparison that stopped earlier would call
// them equal. With the flag set, "hip" equals "hip:9" because a missing suffix counts as ignored
// too, while "hips" remains a different name.
TEST(CR2ParametersEqual, ComparesWholeTextsOfAnyLength)
{
    const std::string a(300, 'a');
    EXPECT_TRUE(CR2_ParametersEqual(a.c_str(), (a).c_str(), false));
    EXPECT_FALSE(CR2_ParametersEqual(a.c_str(), (a + "b").c_str(), false));
    EXPECT_FALSE(CR2_ParametersEqual((a + "b").c_str(), (a + "c").c_str(), false));
    EXPECT_TRUE(CR2_ParametersEqual("hip:1", "HIP:2", true));
    EXPECT_TRUE(CR2_ParametersEqual("hip", "hip:9", true));
    EXPECT_FALSE(CR2_ParametersEqual("hip:1", "hip:2", false));
    EXPECT_FALSE(CR2_ParametersEqual("hip", "hips", true));
}

TEST(CR2StringRes, TablesAnswerTheirRowsAndLeaveOthersEmpty)
{
    struct TCase {
        int table, index;
        const char* text;
    };
    // Rows count from 1, so index 0 is empty, as is the index after a table's last row: 105 of
    // table 1024 has a text and 106 has none. An unknown table also answers with an empty string.
    const TCase cases[] = {
        {1052, 24, ":Runtime:Geometries:maleCasLo:maleCasLo.obj"},
        {1052, 23, ""},
        {1024, 0, ""},
        {1024, 1, "Body"},
        {1024, 7, "Left Thigh"},
        {1024, 18, "Right Hand"},
        {1024, 22, "Left Pinky 1"},
        {1024, 36, "Left Thumb 3"},
        {1024, 37, "Right Pinky 1"},
        {1024, 51, "Right Thumb 3"},
        {1024, 56, "Right Finger 1"},
        {1024, 57, "Right Claw 1"},
        {1024, 58, "Right Finger 2"},
        {1024, 63, "Right Toe 2"},
        {1024, 64, "Left Finger 1"},
        {1024, 69, "Left Claw 3"},
        {1024, 70, "Left Toe 1"},
        {1024, 88, "Right Ear 1"},
        {1024, 92, "Right Ear 3"},
        {1024, 96, "Body 1"},
        {1024, 100, "Body 5"},
        {1024, 105, "nullMatSphere"},
        {1024, 106, ""},
        {1025, 18, "Shadow Cam Lite 4"},
        {1025, 19, ""},
        {1026, 10, "UNIVERSE"},
        {1027, 3, "Light 3"},
        {1028, 34, "yTranB"},
        {1028, 35, "yTranB"},
        {1028, 53, "Up-Down"},
        {1029, 8, "male casual texture"},
        {1029, 9, "female casual texture"},
        {1029, 15, "child casual texture"},
        {1029, 19, "biz woman texture"},
        {1029, 43, "ram texture"},
        {1029, 45, "raptor texture"},
        {1029, 60, "snakelo"},
        {1037, 20, "OK"},
        {1030, 1, ""},
        {-1, -1, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.table) + "," + std::to_string(c.index));
        EXPECT_EQ(getStringRes(c.table, c.index), c.text);
    }
    EXPECT_EQ(getStringRes1024(51), "Right Thumb 3");
    EXPECT_EQ(getStringRes1037(1), "Relaxed");

    // The buffer is both input and output. It starts with the reference itself, which shows that a
    // row without a text leaves the contents alone; the next call overwrites them.
    char text[256] = "GetStringRes(1024,106)";
    Mimic_GetStringRes(text, 1024, 106);
    EXPECT_STREQ(text, "GetStringRes(1024,106)");
    Mimic_GetStringRes(text, 1025, 18);
    EXPECT_STREQ(text, "Shadow Cam Lite 4");

    std::string reference = "GetStringRes(1052,23)";
    // The result says whether the reference was replaced. On false the text stays as written, so a
    // caller can still show or store it.
    EXPECT_FALSE(CR2_ResolveStringRes(reference));
    EXPECT_EQ(reference, "GetStringRes(1052,23)");
    reference = "GetStringRes(1052,24)";
    EXPECT_TRUE(CR2_ResolveStringRes(reference));
    EXPECT_EQ(reference, ":Runtime:Geometries:maleCasLo:maleCasLo.obj");
    // 1052 + 2^32 would wrap round to 1052 in 32 bits.
    for (const char* beyond : {"GetStringRes(4294968348,24)", "GetStringRes(1052,4294967320)"}) {
        reference = beyond;
        EXPECT_FALSE(CR2_ResolveStringRes(reference)) << beyond;
        EXPECT_EQ(reference, beyond);
    }
}

TEST(CR2StringRes, EveryRowOfEveryTableHasATextAndThePastTheLastRowNone)
{
    // Rows is the last valid row as well as the count. A table that grows needs its number raised
    // here, or the check just past the end fails.
    struct TTable {
        int Table, Rows;
        std::string (*Own)(int);   // the table's own function; null for 1027
    } tables[] = {{1024, 105, getStringRes1024}, {1025, 18, getStringRes1025}, {1026, 10, getStringRes1026},
                  {1027, 3, nullptr},            {1028, 53, getStringRes1028}, {1029, 60, getStringRes1029},
                  {1037, 20, getStringRes1037}};
    for (const TTable& t : tables) {
        SCOPED_TRACE(t.Table);
        for (int row = 1; row <= t.Rows; ++row) {
            EXPECT_FALSE(getStringRes(t.Table, row).empty()) << row;
            // The general lookup and the table's own function must agree on every row, inside and
            // outside the range.
            if (t.Own) {
                EXPECT_EQ(t.Own(row), getStringRes(t.Table, row)) << row;
            }
        }
        for (int outside : {-1, 0, t.Rows + 1}) {
            EXPECT_EQ(getStringRes(t.Table, outside), "") << outside;
            if (t.Own) {
                EXPECT_EQ(t.Own(outside), "") << outside;
            }
        }
    }
    // The neighbours of the tables are not tables.
    for (int table : {1023, 1030, 1036, 1038, 1051, 1053})
        for (int row : {1, 24}) EXPECT_EQ(getStringRes(table, row), "") << table << "," << row;

    // Rows 18 to 46 of the texture table stay in alphabetical order.
    for (int row = 18; row < 46; ++row)
        EXPECT_LE(getStringRes1029(row), getStringRes1029(row + 1)) << row;
}

TEST(CR2StringRes, ReferencesToTheBodyPartAndTextureRowsResolve)
{
    struct TCase {
        const char* Reference;
        const char* Resolved;   // null: the reference stays as written
    } cases[] = {
        {"GetStringRes(1024,60)", "Right Finger 3"},
        {"GetStringRes(1024,67)", "Left Claw 2"},
        {"GetStringRes(1029,14)", "infant casual texture"},
        {"GetStringRes(1029,30)", "horse texture"},
        {"GetStringRes(1029,60)", "snakelo"},
        {"GetStringRes(1029,61)", nullptr},
        {"GetStringRes(1024,106)", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Reference);
        std::string text = c.Reference;
        // Rows 61 of table 1029 and 106 of table 1024 lie one past the end, so these references
        // must return false and keep their text.
        EXPECT_EQ(CR2_ResolveStringRes(text), c.Resolved != nullptr);
        EXPECT_EQ(text, c.Resolved ? c.Resolved : c.Reference);

        // A material map named by reference: no Runtime folder in the text,
        // so the resolved name is the path.
        std::string path = c.Reference;
        // The folder is passed but does not show up in the result. It differs from reference
        // (1052,24) in the path test below, whose text is a Runtime path and which therefore ends
        // up inside the folder.
        ConvertPoserPath(path, "/figures/");
        EXPECT_EQ(path, c.Resolved ? c.Resolved : c.Reference);
    }
}

TEST(CR2Paths, PoserPathsConvertToDiskAndBack)
{
    struct TCase {
        const char* path;
        const char* folder;
        const char* expected;
    };
    // When the folder contains a Runtime part, all from there on is replaced:
    // "/Poser/Runtime/Libraries/Character/" keeps "/Poser" and gains
    // "/Runtime/Geometries/x/x.obj". Without one, just the file name is put into the folder.
    // Quotes and outer blanks are removed, "no_map" gives an empty path, and a plain name is left
    // without a folder.
    const TCase cases[] = {
        {":Runtime:Geometries:x:x.obj", "/Poser/Runtime/Libraries/Character/", "/Poser/Runtime/Geometries/x/x.obj"},
        {"\":Runtime:Geometries:x:x.obj\"", "/Poser/Runtime/Libraries/Character/",
         "/Poser/Runtime/Geometries/x/x.obj"},
        {":runtime:textures:skin.jpg", "/p/runtime/lib/", "/p/runtime/textures/skin.jpg"},
        {":Runtime:Geometries:x:x.obj", "/figures/", "/figures/x.obj"},
        {"GetStringRes(1052,24)", "/figures/", "/figures/maleCasLo.obj"},
        {"GetStringRes(1052,23)", "/figures/", "GetStringRes(1052,23)"},
        {"no_map", "/figures/", ""},
        {"  plain.obj  ", "/figures/", "plain.obj"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path);
        std::string path = c.path;
        ConvertPoserPath(path, c.folder);
        EXPECT_EQ(path, c.expected);
    }

    std::string disk = "/Poser/Runtime/Geometries/x/x.obj";
    // The way back drops what precedes Runtime, so "/Poser" is lost and has to come from the
    // figure's folder when the path is converted again.
    EXPECT_TRUE(MakeFileNameRuntimeRelative(disk));
    EXPECT_EQ(disk, ":Runtime:Geometries:x:x.obj");
    std::string outside = "/home/me/x.obj";
    // A path without a Runtime folder cannot be made relative; false is returned and the text
    // stays unchanged.
    EXPECT_FALSE(MakeFileNameRuntimeRelative(outside));
    EXPECT_EQ(outside, "/home/me/x.obj");
}

}  // namespace
