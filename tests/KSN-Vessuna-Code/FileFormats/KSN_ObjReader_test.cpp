// The OBJ reader: the dialect's statements and corner forms, the file's own
// material and group fall-backs, InternalName comments, and the refusal of
// files whose corners, numbers or names the mesh cannot hold.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KSN_ObjReader.h"
#include "KSN_ObjTestSupport.h"
#include "KSN_ObjWriter.h"
#include "QORMaterial.h"

#if KSN_HAVE_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif

using namespace ksn_obj_test;

namespace {

// Each test hands Load a whole OBJ text as a string. Load writes it into the temporary folder and
// reads it back through LoadObjData, so the tests cover the path from disk to mesh. What the
// reader tells the user lands in the message panel, which tests compare through Panel() and
// AllPanel(). Tests that compare the whole panel case by case clear it before each load.
class ObjReader : public TMessagesFixture {
protected:
    TTempFolder Folder;

    // Without a result pointer a failed read fails the test and prints the panel. With one, the
    // verdict goes to the caller and nothing is expected here, which is how tests of refused files
    // use it. The name matters: it is quoted in the messages, and the reader derives fall-back
    // names from it, such as "Body" from Body.obj.
    std::unique_ptr<TKSN_Mesh> Load(const std::string& text, bool honour = false, const char* name = "Head.obj",
                                    bool* result = nullptr)
    {
        auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
        const bool ok = LoadObjData(Folder.Write(name, text).c_str(), mesh.get(), honour);
        if (result) *result = ok;
        else EXPECT_TRUE(ok) << AllPanel();
        return mesh;
    }
    // Returns the corner indexes as the mesh stores them, counted from 0 where the file counts
    // from 1: "f 1 2 3" gives {0, 1, 2}. With texture set it returns the VT indexes instead, where
    // -1 means the corner has none.
    static std::vector<int> Corners(TKSN_Mesh& mesh, int polygon, bool texture = false)
    {
        std::vector<int> out;
        const TQORPolygon& p = mesh.Polygons[polygon];
        for (int c = 0; c < p.Count; ++c) out.push_back(texture ? p.Points[c].VT : p.Points[c].V);
        return out;
    }
    static std::string GroupName(TKSN_Mesh& mesh, int polygon)
    {
        const int g = mesh.Polygons[polygon].Group;
        return g < 0 ? "<none>" : mesh.Groups2->GetItemAs(g)->GetName();
    }
};

const char* const kFiveVertices = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\n"
                                  "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\n";

// Builds one face line whose corners cycle through vertices 1, 2 and 3, so three vertices are
// enough for a face of any length. Each corner takes padding + 1 characters: 1000 corners with a
// padding of 29 make 30,000 characters, plus the "f" and the line end.
std::string ManyCorners(int count, int padding)
{
    std::string line = "f";
    for (int i = 0; i < count; ++i) line += std::string(size_t(padding), ' ') + std::to_string(i % 3 + 1);
    return line + "\n";
}

// Runs each corner form through a file with a single face line. Negative indexes count back from
// the vertices read so far: after three "v" lines -3 is vertex 0, even though a fourth vertex
// follows. With five texture vertices, -1 is 4 and -5 is 0. A texture number used before the first
// "vt" line is dropped, so those corners end at 0 as if none had been written.
TEST_F(ObjReader, CornerFormsAndEdgeCases)
{
    struct TCase {
        const char* Name;
        std::string Text;
        std::vector<int> V, VT;   // polygon 0; empty: the line is skipped with a warning
    } cases[] = {
        {"v/t/n", std::string(kFiveVertices) + "f 1/2/3 2/3/4 3/4/5\n", {0, 1, 2}, {1, 2, 3}},
        // A mesh with texture vertices points corners without one at texture
        // vertex 0 when it sets itself up; a mesh without any keeps -1.
        {"v//n", std::string(kFiveVertices) + "f 1//3 2//4 3//5\n", {0, 1, 2}, {0, 0, 0}},
        {"v/t", std::string(kFiveVertices) + "f 1/2 2/3 3/4\n", {0, 1, 2}, {1, 2, 3}},
        {"v", std::string(kFiveVertices) + "f 1 2 3\n", {0, 1, 2}, {0, 0, 0}},
        {"v without texture vertices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//3 2//1 3//2\n", {0, 1, 2}, {-1, -1, -1}},
        {"fo and tabs", std::string(kFiveVertices) + "fo\t 3\t4 5\n", {2, 3, 4}, {0, 0, 0}},
        {"negative after three v", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 5 5 5\n", {0, 1, 2}, {-1, -1, -1}},
        {"negative texture", std::string(kFiveVertices) + "f 1/-1 2/-2 3/-5\n", {0, 1, 2}, {4, 3, 0}},
        {"before any vt", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/2 2/3 3/2\nvt 0 0\nvt 1 1\nvt 1 0\n", {0, 1, 2},
         {0, 0, 0}},
        {"a zero ends the corners", std::string(kFiveVertices) + "f 1 2 0 4\n", {}, {}},
        {"two corners", std::string(kFiveVertices) + "f 1 2\n", {}, {}},
        {"trailing remark", std::string(kFiveVertices) + "f 1 2 3 # remark\n", {}, {}},
        {"a letter", std::string(kFiveVertices) + "f 1 x 3\n", {}, {}},
        // Nine digits are read without overflow checks; leading zeros and a
        // plus sign count as digits and sign like any others.
        {"nine and ten digits", std::string(kFiveVertices) + "f 000000001/000000005 +0000000002/2 03/-01\n",
         {0, 1, 2}, {4, 1, 4}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The panel is compared as a whole below, so messages from the previous case must not
        // remain in it.
        Panel().clear();
        auto mesh = Load(c.Text);
        // An empty list marks a line that must be skipped. The file still loads, because Load
        // expects success here, but it has no polygon and the panel holds exactly one warning. "f
        // 1 2 0 4" belongs to these: the zero stops the reading after two corners.
        if (c.V.empty()) {
            // The face is the eleventh line, after five "v" and five "vt" lines.
            EXPECT_EQ(mesh->polygonCount, 0);
            EXPECT_EQ(AllPanel(), "Cannot read \"Head.obj\", line 11: the face has fewer than three corners of a "
                                  "known form (v, v/t, v//n or v/t/n); the line was skipped.\n");
            continue;
        }
        ASSERT_EQ(mesh->polygonCount, 1);
        EXPECT_EQ(Corners(*mesh, 0), c.V);
        EXPECT_EQ(Corners(*mesh, 0, true), c.VT);
        EXPECT_TRUE(Panel().empty()) << AllPanel();
    }
}

// Compares the reader's own number parsing with strtof, bit for bit, on 20 chosen words and 30,000
// generated ones. The same words are written as vertices and as texture vertices, so both
// statements are covered.
TEST_F(ObjReader, CoordinatesAreTheFloatsStrtofGives)
{
    // Plain decimals (most of them read without from_chars), near the limits
    // of that reading (digits around 2^24, ten and eleven decimals), and
    // forms it leaves to from_chars (exponents, long mantissas).
    std::vector<std::string> words = {"5.", ".5", "-.25", "-0.000000", "0", "-0", "007.50", "16777215", "16777216",
                                      "16777217", "1677721.5", "-9999999.9", "0.0000000001", "0.00000000001",
                                      "0.1234567891", "1e-3", "2.5E2", "123456789012", "3.4028234e38", "1.17549435e-38"};
    // A fixed seed and a generator that wraps around at 32 bits give the same words on every run,
    // so a failing word can be reproduced.
    uint32_t state = 12345u;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    const char* const formats[] = {"%.6f", "%.1f", "%.7g", "%.9g", "%.8f", "%.0f", "%.10f"};
    for (int i = 0; i < 30000; ++i) {
        // The remainder 0 to 12 less 6 gives powers of ten from 0.000001 to 1,000,000.
        const double magnitude = std::pow(10.0, int(next() % 13) - 6);
        // A value from -1 to 1 in steps of a millionth, scaled by the magnitude. Together with the
        // formats this varies the sign and the number of digits on both sides of the point.
        const double x = (double(next() % 2000001) - 1000000.0) / 1000000.0 * magnitude;
        words.push_back(QORFormat(formats[next() % 7], x));
    }
    while (words.size() % 3) words.push_back("1");
    // Vertices need the words in threes: 20 + 30,000 words leave a remainder of 2, so one "1" is
    // added and 30,021 words make 10,007 vertices.
    std::string text;
    // A space and a tab separate the coordinates here, and two spaces do in the "vt" lines, so
    // separators of different kinds and lengths are read too.
    for (size_t i = 0; i < words.size(); i += 3) text += "v " + words[i] + " " + words[i + 1] + "\t" + words[i + 2] + "\n";
    // Pairs leave the last of the 30,021 words over, which gives 15,010 texture vertices.
    for (size_t i = 0; i + 1 < words.size(); i += 2) text += "vt " + words[i] + "  " + words[i + 1] + "\n";
    auto mesh = Load(text);
    ASSERT_EQ(size_t(mesh->vertexCount), words.size() / 3);
    ASSERT_EQ(size_t(mesh->tVertexCount), words.size() / 2);
    // Comparing bytes tells -0 from 0, which == would call equal. Words such as "-0.000000" depend
    // on it.
    auto sameBits = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (size_t i = 0; i < words.size(); ++i) {
        // The word must be rounded to float just once, as strtof does. 16777217 is 2^24 + 1, which
        // a float cannot hold, so it becomes 16777216.
        const float expected = std::strtof(words[i].c_str(), nullptr);
        EXPECT_TRUE(sameBits(mesh->baseVertices[i], expected)) << words[i] << " read as " << mesh->baseVertices[i];
        // Words were written in order, so word i is also coordinate i of the texture list. The
        // bound leaves out the odd last word, which has no texture vertex.
        if (i < 2 * size_t(mesh->tVertexCount)) {
            EXPECT_TRUE(sameBits(mesh->tVertices[i], expected)) << words[i] << " read as " << mesh->tVertices[i];
        }
    }
}

// Numbers are read eight bytes at a time where the buffer holds eight more
// bytes, digit by digit near its end: every number reads alike at every
// distance from the end of the file (its last line, with or without a line
// end, and followed by a short last line), whatever its digits before and
// after the point, and every corner index too, with leading zeros.
TEST_F(ObjReader, NumbersReadAlikeAtEveryDistanceFromTheEndOfTheFile)
{
    std::vector<std::string> words;
    // Seven digits on either side of the point fit one reading each, eight do not.
    for (int whole : {0, 1, 6, 7, 8, 9})
        for (int decimals : {-1, 0, 1, 6, 7, 8, 9}) {
            // The longest whole part also carries the minus sign, so signed numbers go through the
            // same test without doubling the list.
            std::string word = whole == 9 ? "-" : "";
            // This form of append takes the first so many characters of the literal: 3 would give
            // "123". The lengths go up to 9 and the literal has ten digits, so it never reads past
            // them.
            word.append("1234567890", size_t(whole));
            // -1 stands for no point at all and 0 for a point with nothing after it, as in
            // "123456.".
            if (decimals >= 0) {
                word += '.';
                word.append("9876543210", size_t(decimals));
            }
            // Keeps out words without a digit. No whole digits with decimals of -1 or 0 give an
            // empty word or a lone point, which are no numbers to compare.
            if (word != "." && word != "-" && word != "-." && !word.empty()) words.push_back(word);
        }
    // Words the loops cannot build: leading zeros, values around 2^24, exponents and twenty
    // digits. "2.5.5" and "7e" are numbers with a tail: strtof stops at 2.5 and 7, and the reader
    // must give the same.
    for (const char* word : {"0", "-0", "00000000.5", "0000000.25", "0.00000000", "16777215", "16777216", "1677721.6",
                             "1.5e3", "2.5.5", "7e", "12345678901234567890"})
        words.push_back(word);
    auto sameBits = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const std::string& word : words)
        for (const char* after : {"", "\r\n", "\nv 1 2", "\nv 0 0 0"}) {
            SCOPED_TRACE(::testing::Message() << "\"" << word << "\" then \"" << after << "\"");
            // The word is the last coordinate of the second vertex, hence baseVertices[5] below.
            // What follows it decides how many bytes the buffer still holds after the number:
            // none, a line end, or a short line.
            auto mesh = Load("v 0 0 0\nv 0.5 1.5 " + word + after);
            // At least two, not exactly two, because two of the endings append another "v" line.
            ASSERT_GE(mesh->vertexCount, 2);
            EXPECT_TRUE(sameBits(mesh->baseVertices[5], std::strtof(word.c_str(), nullptr)))
                << "read as " << mesh->baseVertices[5];
        }
    // One to twelve digits cross both the eight-byte step and the nine digits that are read
    // without overflow checks, while the value itself stays between 1 and 3.
    for (int length = 1; length <= 12; ++length)
        for (const char* after : {"", "\t\n", "\nv 0 0 0"}) {
            SCOPED_TRACE(::testing::Message() << length << " digits then \"" << after << "\"");
            // Fills up with zeros on the left: 2 at length 4 becomes "0002". The max keeps a
            // negative difference from turning into a huge size_t.
            auto padded = [&](int index) {
                const std::string digits = std::to_string(index);
                return std::string(size_t(std::max<int>(0, length - int(digits.size()))), '0') + digits;
            };
            // The face reads 2/3 3/1 1/2 once the zeros are gone. No corner has equal vertex and
            // texture numbers, so swapping the two or shifting a corner shows in the lists below.
            const std::string face = "f " + padded(2) + "/" + padded(3) + " " + padded(3) + "/" + padded(1) + " " +
                                     padded(1) + "/" + padded(2);
            auto mesh = Load(std::string(kFiveVertices) + face + after);
            ASSERT_EQ(mesh->polygonCount, 1);
            EXPECT_EQ(Corners(*mesh, 0), (std::vector<int>{1, 2, 0}));
            EXPECT_EQ(Corners(*mesh, 0, true), (std::vector<int>{2, 0, 1}));
        }
}

// Checks two limits that must not be confused: a face is cut after 1000 corners, but the rest of
// its line still belongs to it. If a long line were broken up, its tail could be taken for
// statements and the count of vertices or polygons would change.
TEST_F(ObjReader, LongFacesKeepTheFirstThousandCornersAndLinesAreReadWhole)
{
    // 1,200 corners: the first 1,000 stay. A 30,000-character line is one line,
    // not several: the vertex after it is still the fourth vertex.
    const std::string big = ManyCorners(1200, 1);
    const std::string wide = ManyCorners(1000, 29);
    ASSERT_GT(wide.size(), 30000u);
    Panel().clear();
    auto mesh = Load("v 0 0 0\nv 1 0 0\nv 0 1 0\n" + big + wide + "v 7 8 9\n");
    ASSERT_EQ(mesh->polygonCount, 2);
    EXPECT_EQ(mesh->Polygons[0].Count, 1000);
    EXPECT_EQ(mesh->Polygons[1].Count, 1000);
    // Corner 999 was written as 999 % 3 + 1 = 1, which is vertex 0.
    EXPECT_EQ(mesh->Polygons[1].Points[999].V, 999 % 3);
    ASSERT_EQ(mesh->vertexCount, 4);
    // The fourth vertex starts at float 3 * 3 = 9, since each vertex takes three floats.
    EXPECT_FLOAT_EQ(mesh->baseVertices[9], 7.0f);
    // The cut changed the shape: the user is told which face (line 4), not
    // of the one that has exactly the most corners.
    EXPECT_EQ(AllPanel(), "In \"Head.obj\", the face on line 4 has more than 1000 corners: only its first 1000 were "
                          "kept.\n");
}

// The warning about cut faces is gathered over the whole file: one message names all the lines,
// even when several stretches each found one of them.
TEST_F(ObjReader, FacesCutToTheMostCornersAreNamedOnceAcrossTheReadersStretches)
{
    const struct {
        const char* Name;
        std::vector<int> Counts;   // corners of each face line, from line 4
        std::string Said;          // empty: nothing
    } cases[] = {
        {"999 and 1000", {999, 1000}, ""},
        {"1001", {1001}, "the face on line 4 has more than 1000 corners: only its first 1000 were kept."},
        {"two of three",
         {1001, 3, 2000},
         "the faces on lines 4 and 6 have more than 1000 corners: only the first 1000 of each were kept."},
    };
    for (const auto& c : cases)
        for (size_t chunk : {size_t(0), size_t(24)}) {
            SCOPED_TRACE(std::string(c.Name) + (chunk ? ", split" : ""));
            // A stretch of 24 bytes is far shorter than one of these face lines, so a long line
            // spans many stretch sizes and must still be read as one.
            KSN_SetObjReaderChunkBytes(chunk);
            Panel().clear();
            std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
            for (int count : c.Counts) text += ManyCorners(count, 1);
            auto mesh = Load(text + "f 1 2 3\n");
            // One more than the listed faces: the short face at the end shows that reading went on
            // correctly after the last cut.
            ASSERT_EQ(mesh->polygonCount, int(c.Counts.size()) + 1);
            for (size_t f = 0; f < c.Counts.size(); ++f)
                EXPECT_EQ(mesh->Polygons[f].Count, std::min(c.Counts[f], 1000)) << f;
            EXPECT_EQ(AllPanel(), c.Said.empty() ? "" : "In \"Head.obj\", " + c.Said + "\n");
        }
    // The stretch size is set apart from any single load and stays in force, so it goes back to 0
    // for the tests that follow.
    KSN_SetObjReaderChunkBytes(0);
}

// The first file mixes faces before and after its "g" and "usemtl" lines; the second has neither
// statement. Fall-back names are made up just for the second: in the first, the early face keeps
// -1 for both.
TEST_F(ObjReader, GroupsMaterialsAndTheirFallBacks)
{
    auto mesh = Load(std::string(kFiveVertices) +
                     "f 1 2 3\ng head\nusemtl Skin\nf 1 2 3\ng HEAD\nf 2 3 4\ng Left Hand\nusemtl skin\nf 3 4 5\n"
                     "g head\nusemtl Eyes\nf 1 3 5\nV 9 9 9\nmtllib first.mtl\nmtllib second.mtl\n");
    ASSERT_EQ(mesh->vertexCount, 5);   // the upper-case V is no vertex
    // "HEAD" and the later "g head" return to the first group instead of adding new ones, and the
    // spelling met first is kept. A name runs to the end of its line, so "Left Hand" is one name.
    ASSERT_EQ(mesh->Groups2->GetItemCount(), 2);
    EXPECT_STREQ(mesh->Groups2->GetItemAs(0)->GetName(), "head");
    EXPECT_STREQ(mesh->Groups2->GetItemAs(1)->GetName(), "Left Hand");
    EXPECT_EQ(mesh->Polygons[0].Group, -1);   // before the first "g"
    EXPECT_EQ(mesh->Polygons[0].Material, -1);
    EXPECT_EQ(GroupName(*mesh, 2), "head");
    EXPECT_EQ(GroupName(*mesh, 4), "head");
    ASSERT_EQ(mesh->Materials->GetItemCount(), 2);
    EXPECT_EQ(mesh->Polygons[3].Material, 0);   // "skin" is "Skin"
    EXPECT_EQ(mesh->Polygons[4].Material, 1);
    // The last "mtllib" line replaces the earlier one.
    EXPECT_EQ(mesh->MaterialLibrary, "second.mtl");

    // With no "usemtl" and no "g" in the file, the material takes the file's name without its
    // extension, the group is called "default", and the polygons point at entry 0 of both lists.
    auto plain = Load(std::string(kFiveVertices) + "f 1 2 3\nf 3 4 5\n", false, "Body.obj");
    ASSERT_EQ(plain->Materials->GetItemCount(), 1);
    EXPECT_STREQ(plain->Materials->GetItem(0)->GetName(), "Body");
    ASSERT_EQ(plain->Groups2->GetItemCount(), 1);
    EXPECT_STREQ(plain->Groups2->GetItem(0)->GetName(), "default");
    EXPECT_EQ(plain->Polygons[1].Material, 0);
    EXPECT_EQ(plain->Polygons[1].Group, 0);
    // Groups is a different list from Groups2: it holds a record for the loaded file with the
    // ranges of what came from it. Five vertices and two polygons, counted from 0, end at 4 and 1.
    ASSERT_EQ(plain->Groups->Count(), 1);
    EXPECT_STREQ((*plain->Groups)[0]->GetName(), "Body");
    EXPECT_EQ((*plain->Groups)[0]->Ranges[1], 4);   // last vertex
    EXPECT_EQ((*plain->Groups)[0]->Ranges[7], 1);   // last polygon
}

// The last group line contains a NUL byte, so its literal is given with its length of 16 bytes:
// eight for "g Ne", the NUL, "ck" and the line end, and eight for the face line. Without the
// length the string would stop at "Ne".
TEST_F(ObjReader, NamesKeepTheirUtf8CharactersAndLoseOnlyNulBytes)
{
    // Dropping the bytes 128-255 would read both groups as "Hand_" and put
    // the second group's polygon into the first; NUL bytes carry nothing.
    auto mesh = Load(std::string(kFiveVertices) + "g Hand_\xc3\xa4\nusemtl H\xc3\xa4ut\nf 1 2 3\n"
                     "g Hand_\xc3\xb6\nf 2 3 4\ng HAND_\xc3\xa4\nf 3 4 5\n" + std::string("g Ne\0ck\nf 1 3 5\n", 16));
    // Four "g" lines make three groups, because "HAND_" with the same last character as the first
    // group differs from it in ASCII case alone.
    ASSERT_EQ(mesh->Groups2->GetItemCount(), 3);
    EXPECT_EQ(GroupName(*mesh, 0), "Hand_\xc3\xa4");
    EXPECT_EQ(GroupName(*mesh, 1), "Hand_\xc3\xb6");
    EXPECT_EQ(GroupName(*mesh, 2), "Hand_\xc3\xa4") << "ASCII letters still match without regard to case";
    EXPECT_EQ(GroupName(*mesh, 3), "Neck");
    ASSERT_EQ(mesh->Materials->GetItemCount(), 1);
    EXPECT_STREQ(mesh->Materials->GetItem(0)->GetName(), "H\xc3\xa4ut");
}

// The same text is read twice, with the comments honoured and without. Honoured, the first
// InternalName comment takes over the naming: the "g c" line after it has no effect, but a further
// comment still starts a new group.
TEST_F(ObjReader, InternalNameCommentsNameGroupsWhenHonoured)
{
    const std::string text = std::string(kFiveVertices) +
                             "g a\nf 1 2 3\n# InternalName: b\nf 2 3 4\ng c\nf 3 4 5\n"
                             "#  InternalName: Left Hand\nf 1 3 5\n";
    auto honoured = Load(text, true);
    EXPECT_EQ(GroupName(*honoured, 0), "a");
    EXPECT_EQ(GroupName(*honoured, 1), "b");
    EXPECT_EQ(GroupName(*honoured, 2), "b");   // "g" lines are ignored after the comment
    EXPECT_EQ(GroupName(*honoured, 3), "Left Hand");

    auto ignored = Load(text, false);
    EXPECT_EQ(GroupName(*ignored, 1), "a");
    EXPECT_EQ(GroupName(*ignored, 2), "c");
}

// The result pointer is passed because this read must fail, and Load would otherwise report that
// as a test failure. A file that does not exist also comes back as false from LoadObjData, not as
// an exception.
TEST_F(ObjReader, ACommentOnlyFileHasNoVertices)
{
    bool ok = true;
    auto mesh = Load("# nothing here\n# at all\n", false, "Empty.obj", &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(AllPanel().find("This OBJ file has no vertices!"), std::string::npos);
    auto missing = std::make_unique<TKSN_Mesh>(nullptr);
    EXPECT_FALSE(LoadObjData(Folder.File("none.obj").c_str(), missing.get(), false));
}

TEST_F(ObjReader, CrLfAndLfLoadAlike)
{
    const std::string lf = std::string(kFiveVertices) + "g arm\nusemtl Skin\nf 1/1 2/2 3/3 4/4\ng leg\nf 3 4 5\n";
    // The same content with two other line ends: a carriage return and line feed pair, and a
    // carriage return alone.
    std::string crlf, cr;
    for (char c : lf) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        cr += c == '\n' ? '\r' : c;
    }
    auto a = Load(lf);
    // Both variants must give the mesh of the line feed file: equal coordinates, corners, texture
    // corners and group names. A carriage return left on a name would show in the group and
    // material comparisons.
    for (const std::string& other : {crlf, cr}) {
        auto b = Load(other, false, "Head2.obj");
        ASSERT_EQ(b->vertexCount, a->vertexCount);
        ASSERT_EQ(b->polygonCount, a->polygonCount);
        for (int i = 0; i < 3 * a->vertexCount; ++i) EXPECT_EQ(b->baseVertices[i], a->baseVertices[i]);
        for (int p = 0; p < a->polygonCount; ++p) {
            EXPECT_EQ(Corners(*b, p), Corners(*a, p));
            EXPECT_EQ(Corners(*b, p, true), Corners(*a, p, true));
            EXPECT_EQ(GroupName(*b, p), GroupName(*a, p));
        }
        EXPECT_STREQ(b->Materials->GetItem(0)->GetName(), "Skin");
    }
}

// A refused file must leave one message and an empty mesh. The cases walk along the limits:
// 2147483647 still fits an int and is refused for exceeding the vertex count, while 2147483648 is
// refused as beyond an int. Likewise -2147483648 fits and -2147483649 does not. 1e39 is above the
// largest float, so it would become infinite.
TEST_F(ObjReader, MalformedFilesAreRefusedWithFileLineAndWhat)
{
    std::string eight;
    for (int i = 0; i < 8; ++i) eight += "v " + std::to_string(i) + " 0 0\n";
    // 40,000 different names, each with a valid face, so the number of groups is the one thing
    // wrong with this file.
    std::string groups = eight;
    for (int i = 0; i < 40000; ++i) groups += "g G" + std::to_string(i) + "\nf 1 2 3\n";
    struct TCase {
        const char* Name;
        std::string Text;
        // A part of the expected message, searched for after the common start. Empty means the
        // file must load: vertex 9 may be used before its "v" line, as positive indexes are
        // checked against the count of the whole file.
        std::string Message;
    } cases[] = {
        {"vertex 9 of 8", eight + "f 1 2 9\n", "line 9: face refers to vertex 9, but the file defines 8 vertices."},
        {"vertex 9 of 8, later lines counted", eight + "f 1 2 9\nv 9 0 0\n", ""},
        {"-9 after 8", eight + "f -9 -1 -2\n", "line 9: face refers to vertex -9, but only 8 vertices come before"},
        {"texture vertex 9 of 4", eight + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/9\n",
         "line 13: face refers to texture vertex 9, but the file defines 4 texture vertices."},
        {"corner beyond int", eight + "f 1 2 99999999999\n", "line 9: face refers to vertex 99999999999, which is beyond"},
        {"nine digits", eight + "f 1 2 123456789\n", "line 9: face refers to vertex 123456789, but the file defines 8"},
        {"largest int", eight + "f 1 2 2147483647\n", "line 9: face refers to vertex 2147483647, but the file defines 8"},
        {"one past the largest int", eight + "f 1 2 2147483648\n", "line 9: face refers to vertex 2147483648, which is"},
        {"smallest int", eight + "f 1 2 -2147483648\n", "refers to vertex -2147483648, but only 8 vertices come before"},
        {"one below the smallest int", eight + "f 1 2 -2147483649\n", "refers to vertex -2147483649, which is beyond"},
        {"texture vertex past the largest int", eight + "vt 0 0\nf 1/1 2/1 3/2147483648\n",
         "line 10: face refers to texture vertex 2147483648, which is beyond"},
        {"40,000 groups", groups, "the file names more than 32767 polygon groups."},
        {"not a number", "v 0 0 0\nv nan 0 0\nv 1 1 1\nf 1 2 3\n", "line 2: \"v nan 0 0\" holds a coordinate"},
        {"infinite", "v 0 0 0\nv 1e39 0 0\nv 1 1 1\nf 1 2 3\n", "line 2"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Panel().clear();
        bool ok = true;
        auto mesh = Load(c.Text, false, "Bad.obj", &ok);
        if (c.Message.empty()) {   // a forward reference within the file's count is fine
            EXPECT_TRUE(ok) << AllPanel();
            continue;
        }
        EXPECT_FALSE(ok);
        // Exactly one message: the first fault ends the report, with no warnings added for what
        // follows.
        ASSERT_EQ(Panel().size(), 1u);
        // rfind with position 0 can match at the very start and nowhere else, so this is a "starts
        // with" test.
        EXPECT_EQ(Panel()[0].rfind("Cannot read \"Bad.obj\", ", 0), 0u) << Panel()[0];
        EXPECT_NE(Panel()[0].find(c.Message), std::string::npos) << Panel()[0];
        // The eight good vertices read before the fault must not remain either: a refused file
        // leaves nothing half loaded for the caller.
        EXPECT_EQ(mesh->vertexCount, 0);
        EXPECT_EQ(mesh->polygonCount, 0);
        EXPECT_EQ(mesh->Groups2->GetItemCount(), 0);
        EXPECT_EQ(mesh->Materials->GetItemCount(), 0);
    }
}

// Opening a pipe for reading normally waits for a writer, so the reader has to find out what the
// name stands for before it opens and reads it. The refusal is silent: false, an empty mesh and no
// message.
TEST_F(ObjReader, WhatIsNoPlainFileIsNotRead)
{
    // An endless device and a pipe nobody writes to: reading either would never finish.
    ASSERT_EQ(::mkfifo(Folder.File("Pipe.obj").c_str(), 0600), 0);
    // The link carries an ordinary .obj name, so the reader must judge what the link leads to, not
    // the name.
    fs::create_symlink("/dev/zero", Folder.Path / "Zero.obj");
    for (const char* name : {"Pipe.obj", "Zero.obj"}) {
        SCOPED_TRACE(name);
        auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
        EXPECT_FALSE(LoadObjData(Folder.File(name).c_str(), mesh.get(), false));
        EXPECT_EQ(mesh->vertexCount, 0);
        EXPECT_TRUE(Panel().empty()) << AllPanel();
    }
}

// LoadObjData turns a fault into a message and false, whereas ReadObjData lets the exception
// through to its caller. The file has one vertex and its face asks for vertices 2 and 3.
TEST_F(ObjReader, ReadObjDataThrowsTheTypedError)
{
    auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
    EXPECT_THROW(ReadObjData(Folder.Write("x.obj", "v 0 0 0\nf 1 2 3\n").c_str(), mesh.get(), false),
                 TKSN_FileFormatError);
}

// AddItem refuses a name that differs from a stored one in case alone and leaves the first value
// in place, so "head" still finds 1 and the count stays at 2. The empty string is a name like any
// other, and a name that is not there gives a null pointer.
TEST(ObjHashTable, NamesMatchWithoutRegardToCase)
{
    THashTable<int> table;
    EXPECT_TRUE(table.AddItem("Head", 1));
    EXPECT_FALSE(table.AddItem("HEAD", 2));
    EXPECT_TRUE(table.AddItem("", 3));
    ASSERT_NE(table.Find("hEaD"), nullptr);
    EXPECT_EQ(table.Find("head")->Value, 1);
    EXPECT_EQ(table.Find("")->Value, 3);
    EXPECT_EQ(table.Find("Body"), nullptr);
    EXPECT_EQ(table.GetItemCount(), 2);
}

} // namespace

namespace {

// The reader splits large files into stretches of lines for its workers; a
// tiny stretch size splits this small file many times, across CR LF pairs,
// groups, materials and InternalName comments, and must read the same.
class ObjReaderSplit : public TMessagesFixture {
protected:
    TTempFolder Folder;
    // GoogleTest calls TearDown even when an ASSERT has left the test early, so a tiny stretch
    // size cannot leak into later tests.
    void TearDown() override
    {
        KSN_SetObjReaderChunkBytes(0);
        TMessagesFixture::TearDown();
    }
    // Writes 60 vertices with texture vertices and 58 faces, with the other statements spread
    // between them, so that cuts fall among all of them. The line end is a parameter because a cut
    // can also fall between the two characters of a CR LF pair.
    std::string Text(const char* lineEnd) const
    {
        std::string t;
        auto add = [&](const std::string& line) { t += line + lineEnd; };
        for (int i = 0; i < 60; ++i) {
            add("v " + std::to_string(i) + " " + std::to_string(i % 7) + " 0.5");
            add("vt " + std::to_string(i / 60.0) + " 0.25");
            // Names come back after other lines: "part0" is opened at i = 9 and again at 19, and
            // M0 at 14 and 29. Stretches that meet the same name separately must end up sharing
            // one entry.
            if (i % 10 == 9) add("g part" + std::to_string(i / 20));
            if (i % 15 == 14) add("usemtl M" + std::to_string(i / 30));
            if (i == 40) add("# InternalName: Named");
            // The first and the fourth corner are the same vertex, written relative and absolute.
            // At i = 10 there are 11 vertices, so -3 is index 8, and the number 9 is index 8 too.
            // Relative numbers depend on the vertices in earlier stretches, so a wrong starting
            // count would show at once.
            if (i >= 2) add("f -3/-3 -2/-2 -1/-1 " + std::to_string(i - 1) + "/" + std::to_string(i - 1));
        }
        return t;
    }
    // InternalName comments are honoured in every load here, and the file name stays the same, so
    // two loads of one text differ in nothing but the stretch size.
    std::unique_ptr<TKSN_Mesh> Load(const std::string& text, size_t chunk, bool* ok = nullptr)
    {
        KSN_SetObjReaderChunkBytes(chunk);
        auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
        const bool read = LoadObjData(Folder.Write("Split.obj", text).c_str(), mesh.get(), true);
        if (ok) *ok = read;
        else EXPECT_TRUE(read) << AllPanel();
        return mesh;
    }
};

TEST_F(ObjReaderSplit, StretchesReadAsOneFile)
{
    for (const char* lineEnd : {"\n", "\r\n", "\r"}) {
        const std::string text = Text(lineEnd);
        auto whole = Load(text, 0);
        // Sixteen bytes are less than one of the face lines, so the file falls into many
        // stretches.
        auto split = Load(text, 16);
        // The counts are asserted before the loops, because those use the whole file's counts to
        // index the split mesh's arrays.
        ASSERT_EQ(split->vertexCount, whole->vertexCount);
        ASSERT_EQ(split->polygonCount, whole->polygonCount);
        ASSERT_EQ(split->Groups2->GetItemCount(), whole->Groups2->GetItemCount());
        ASSERT_EQ(split->Materials->GetItemCount(), whole->Materials->GetItemCount());
        for (int i = 0; i < 3 * whole->vertexCount; ++i) EXPECT_EQ(split->baseVertices[i], whole->baseVertices[i]);
        for (int i = 0; i < 2 * whole->tVertexCount; ++i) EXPECT_EQ(split->tVertices[i], whole->tVertices[i]);
        for (int p = 0; p < whole->polygonCount; ++p) {
            const TQORPolygon& a = whole->Polygons[p];
            const TQORPolygon& b = split->Polygons[p];
            ASSERT_EQ(b.Count, a.Count);
            // Compares the index, not just the name: groups and materials must be numbered in the
            // order of the file, whichever stretch is finished first.
            EXPECT_EQ(b.Group, a.Group);
            EXPECT_EQ(b.Material, a.Material);
            for (int c = 0; c < a.Count; ++c) {
                EXPECT_EQ(b.Points[c].V, a.Points[c].V);
                EXPECT_EQ(b.Points[c].VT, a.Points[c].VT);
            }
        }
        for (int g = 0; g < whole->Groups2->GetItemCount(); ++g)
            EXPECT_STREQ(split->Groups2->GetItem(g)->GetName(), whole->Groups2->GetItem(g)->GetName());
        // "g" lines after the comment are ignored: "Named" holds the rest.
        EXPECT_STREQ(whole->Groups2->GetItem(whole->Polygons[whole->polygonCount - 1].Group)->GetName(), "Named");
    }
}

// Plants three faults and expects the earliest one in the file, not the one a worker happens to
// meet first. The vertex 999 and the "nan" coordinate stand at the end of the text, the -500 in
// its middle.
TEST_F(ObjReaderSplit, TheFirstFaultOfTheFileIsReported)
{
    std::string text = Text("\n");
    text += "f 1 2 3\nf 1 2 999\nv nan 1 1\n";
    // The searched line is the face written at i = 41, so 42 vertices come before the planted line
    // and -500 reaches back too far.
    text.insert(text.find("f -3/-3 -2/-2 -1/-1 40/40"), "f 1 2 -500\n");
    // Counts the line ends before the planted line and adds 1, since messages number lines from 1.
    const long faultLine = 1 + long(std::count(text.begin(), text.begin() + long(text.find("f 1 2 -500")), '\n'));
    for (size_t chunk : {size_t(0), size_t(16)}) {
        SCOPED_TRACE(chunk);
        Panel().clear();
        bool ok = true;
        auto mesh = Load(text, chunk, &ok);
        EXPECT_FALSE(ok);
        // Faults found in later stretches must not add messages of their own.
        ASSERT_EQ(Panel().size(), 1u);
        EXPECT_NE(Panel()[0].find("line " + std::to_string(faultLine) + ": face refers to vertex -500"),
                  std::string::npos)
            << Panel()[0];
        EXPECT_EQ(mesh->vertexCount, 0);
        EXPECT_EQ(mesh->Groups2->GetItemCount(), 0);
    }
}

} // namespace

namespace {

// Bad input the reader reads on from: face lines that make no polygon, and a
// byte-order mark before the first line.
class ObjReaderFaults : public TMessagesFixture {
protected:
    TTempFolder Folder;
    void TearDown() override
    {
        KSN_SetObjReaderChunkBytes(0);
        TMessagesFixture::TearDown();
    }
    // Unlike the loaders above, this one treats every failure as a test failure, because the files
    // given to it must load despite their bad lines.
    std::unique_ptr<TKSN_Mesh> Load(const std::string& name, const std::string& text, bool honour = false)
    {
        auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
        EXPECT_TRUE(LoadObjData(Folder.Write(name, text).c_str(), mesh.get(), honour)) << AllPanel();
        return mesh;
    }
};

// Everything of a read mesh that a test compares, as text.
std::string Describe(const TKSN_Mesh& mesh)
{
    // Turning the mesh into text lets a test compare two meshes with a single string comparison,
    // and a failure shows where they part. Counts come first, then coordinates, polygons, groups,
    // materials and file records.
    std::string out = QORFormat("%d v, %d vt, %d f, library %s\n", mesh.vertexCount, mesh.tVertexCount,
                                mesh.polygonCount, mesh.MaterialLibrary.c_str());
    for (int i = 0; i < 3 * mesh.vertexCount; ++i) out += QORFormat("%g ", mesh.baseVertices[i]);
    for (int i = 0; i < 2 * mesh.tVertexCount; ++i) out += QORFormat("%g ", mesh.tVertices[i]);
    out += "\n";
    for (int p = 0; p < mesh.polygonCount; ++p) {
        const TQORPolygon& polygon = mesh.Polygons[p];
        out += QORFormat("m%d g%d:", polygon.Material, polygon.Group);
        for (int c = 0; c < polygon.Count; ++c) out += QORFormat(" %d/%d", polygon.Points[c].V, polygon.Points[c].VT);
        out += "\n";
    }
    for (int g = 0; g < mesh.Groups2->GetItemCount(); ++g) out += std::string("group ") + mesh.Groups2->GetItem(g)->GetName() + "\n";
    for (int m = 0; m < mesh.Materials->GetItemCount(); ++m) {
        auto* material = KSN_MaterialFromThingy(mesh.Materials->GetItem(m));
        const float* colour = material->GetChannelFromName("Color")->Color;
        out += QORFormat("material %s %g %g %g\n", material->GetName(), colour[0], colour[1], colour[2]);
    }
    for (int r = 0; r < mesh.Groups->Count(); ++r) {
        const TQORGroup* record = (*mesh.Groups)[r];
        out += std::string("record ") + record->GetName();
        // All ten range numbers go in, so a skipped line that was wrongly counted into a record
        // would show as a difference.
        for (int i = 0; i < 10; ++i) out += QORFormat(" %d", record->Ranges[i]);
        out += "\n";
    }
    return out;
}

// Four vertices and texture vertices, then faces in two groups and two
// materials; bad lines go in before the faces whose numbers (from 0) the
// case names, and the twin without them must read the same.
std::string FacesWithBadLines(const std::vector<int>& before, const char* bad, int faces = 8)
{
    std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    for (int f = 0; f < faces; ++f) {
        if (f == 0) text += "g front\nusemtl Skin\n";
        // Half way through the faces the group and the material change. With eight faces that is
        // before face 4, so a bad line before face 5 already stands in the second group.
        if (f == faces / 2) text += "g back\nusemtl Cloth\n";
        for (int b : before)
            if (b == f) text += std::string(bad) + "\n";
        // Triangles and quads take turns, so a lost or shifted face changes the corner counts as
        // well.
        text += f % 2 ? "f 1/1 2/2 3/3 4/4\n" : "f 4/4 3/3 2/2\n";
    }
    // Numbers from the face count upwards put the bad line after the last face: 8 with eight
    // faces.
    for (int b : before)
        if (b >= faces) text += std::string(bad) + "\n";
    return text;
}

TEST_F(ObjReaderFaults, FaceLinesWithoutThreeCornersAreSkippedAndNamed)
{
    // Line numbers: 8 vertex lines, then "g" and "usemtl" (lines 9, 10) and
    // the faces; the second pair comes before face 4.
    const struct {
        const char* Name;
        std::vector<int> Before;   // faces the bad lines precede
        const char* Bad;
        std::string Lines;         // as the warning names them; empty: no warning
    } cases[] = {
        {"none", {}, "", ""},
        {"one, first face", {0}, "f 1 2", "line 11"},
        {"one, after the last face", {8}, "f", "line 21"},
        {"two", {0, 5}, "f 1 2 0 4", "lines 11 and 19"},
        {"five, all named", {0, 1, 2, 3, 4}, "f # nothing", "lines 11, 13, 15, 17 and 21"},
        {"six, one more", {0, 1, 2, 3, 4, 5}, "f a b c", "lines 11, 13, 15, 17, 21 and 1 more"},
    };
    const std::string twin = Describe(*Load("Twin.obj", FacesWithBadLines({}, "")));
    for (const auto& c : cases) {
        // A tiny stretch size hands the lines to several workers.
        for (size_t chunk : {size_t(0), size_t(24)}) {
            SCOPED_TRACE(std::string(c.Name) + (chunk ? ", split" : ""));
            KSN_SetObjReaderChunkBytes(chunk);
            Panel().clear();
            auto mesh = Load("Bad.obj", FacesWithBadLines(c.Before, c.Bad));
            // Chooses between the singular and plural wording: text that starts with "lines" means
            // more than one bad line.
            const size_t named = c.Lines.find("lines") == 0 ? 2 : 1;
            if (c.Lines.empty()) {
                EXPECT_TRUE(Panel().empty()) << AllPanel();
            } else {
                EXPECT_EQ(AllPanel(), "Cannot read \"Bad.obj\", " + c.Lines +
                                          (named == 1 ? ": the face has fewer than three corners of a known form "
                                                        "(v, v/t, v//n or v/t/n); the line was skipped.\n"
                                                      : ": the faces have fewer than three corners of a known form "
                                                        "(v, v/t, v//n or v/t/n); the lines were skipped.\n"));
            }
            // The kept faces, their groups, materials and file record are the twin's.
            std::string described = Describe(*mesh);
            // The file record carries the file's name, which is the one difference allowed between
            // the two meshes. The 10 is the length of "record Bad".
            described.replace(described.find("record Bad"), 10, "record Twin");
            EXPECT_EQ(described, twin);
        }
    }
}

// Five face lines with fewer than three corners are mixed into eight good ones. The count of eight
// must hold against a second reader, and again after the mesh is written out and read back.
TEST_F(ObjReaderFaults, SkippedFacesKeepTheCountThroughSaveAndReload)
{
    // Face lines a second reader drops as well (it refuses a file with a 0 or
    // a letter among the corners altogether).
    const std::string path = Folder.Write("Bad.obj", FacesWithBadLines({1, 3, 8}, "f 2 3") + "f\nf 4\n");
    auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
    ASSERT_TRUE(LoadObjData(path.c_str(), mesh.get(), false));
    EXPECT_EQ(mesh->polygonCount, 8);
#if KSN_HAVE_TINYOBJLOADER
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    // The last argument turns triangulation off. Otherwise the four quads would count as two faces
    // each and the totals could not be compared.
    ASSERT_TRUE(tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), nullptr, false)) << err;
    size_t faces = 0;
    for (const auto& shape : shapes) faces += shape.mesh.num_face_vertices.size();
    EXPECT_EQ(size_t(mesh->polygonCount), faces);
#endif
    // The first read left its warning about the skipped lines. Clearing it lets the last check
    // show that the saved file causes none.
    Panel().clear();
    ASSERT_TRUE(ExportObjectFile(mesh.get(), Folder.File("Saved.obj").c_str(), false, true, false));
    auto reread = std::make_unique<TKSN_Mesh>(nullptr);
    ASSERT_TRUE(LoadObjData(Folder.File("Saved.obj").c_str(), reread.get(), false));
    EXPECT_EQ(reread->polygonCount, mesh->polygonCount);
    EXPECT_TRUE(Panel().empty()) << AllPanel();
}

// If the mark were taken as part of the first line, that line's statement would be lost. For "v 5
// 6 7" this would shift every vertex number, so the cases put each kind of statement first. The
// material library is tried with and without a mark as well.
TEST_F(ObjReaderFaults, AByteOrderMarkReadsLikeItsTwin)
{
    const std::string bom = "\xEF\xBB\xBF";
    const std::string body =
        "mtllib LIB\nusemtl Skin\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n";
    Folder.Write("plain.mtl", "newmtl Skin\nKd 0.5 0.25 0.125\n");
    Folder.Write("marked.mtl", bom + "newmtl Skin\nKd 0.5 0.25 0.125\n");
    const struct {
        const char* Name;
        std::string First;   // the line the mark stands before (LIB: the library's name)
        bool Honour = false;
    } cases[] = {
        {"vertex", "v 5 6 7"},
        {"library", "mtllib LIB"},
        {"group", "g head"},
        {"material", "usemtl Skin"},
        {"InternalName comment", "# InternalName: head", true},
        {"CR LF", "v 5 6 7\r"},
    };
    for (const auto& c : cases) {
        for (bool markedLibrary : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (markedLibrary ? ", marked library" : ""));
            std::string text = c.First + "\n" + body;
            // Searches from the start until no LIB is left, since the library case holds it twice.
            // The loop ends because neither file name contains LIB.
            for (size_t lib; (lib = text.find("LIB")) != std::string::npos;)
                text.replace(lib, 3, markedLibrary ? "marked.mtl" : "plain.mtl");
            Panel().clear();
            // Both versions are written under the name Twin.obj, so file records and messages
            // agree without any replacing. The panel text is added so that warnings are compared
            // too.
            const std::string twin = Describe(*Load("Twin.obj", text, c.Honour)) + AllPanel();
            // Makes sure the library's colour really arrived. Otherwise two meshes that both
            // missed it would compare as equal.
            EXPECT_NE(twin.find("material Skin 0.5 0.25 0.125"), std::string::npos) << twin;
            Panel().clear();
            const std::string marked = Describe(*Load("Twin.obj", bom + text, c.Honour)) + AllPanel();
            EXPECT_EQ(marked, twin);
        }
    }
    // A mark alone is a file without vertices, as an empty one is.
    auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
    Panel().clear();
    EXPECT_FALSE(LoadObjData(Folder.Write("Mark.obj", bom).c_str(), mesh.get(), false));
    EXPECT_EQ(AllPanel(), "This OBJ file has no vertices!\n");
}

} // namespace
