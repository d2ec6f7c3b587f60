// Sculpted-prim images: the export's pixels and file, the fill of empty
// pixels, and the import as the inverse of the export.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "KSN_Application.h"
#include "KSN_InterchangeTestSupport.h"
#include "KSN_Morph.h"
#include "KSN_SculptedPrim.h"
#include "QORImageMap.h"
#include "QORLanguage.h"

namespace {

using namespace ksn_interchange_test;

// The tests drive export and import through the program's event function, with the dialogs
// answered from lists: Answers for the yes/no boxes, Choices for the file dialogs. An empty
// Choices list acts as a cancelled dialog. What was asked is read back from Dialogs, and messages
// from Warnings.
class SculptedPrimTest : public ProjectFileFixture {
protected:
    // Command 0 exports and 1 imports. The result is false after a No, a cancelled dialog or a
    // refused import. True does not prove that a file was written: an object whose points all
    // coincide is only warned about and still gives true.
    bool Run(int command)
    {
        TQOREvent event(command);
        return KSN_SecondLifeEvents(&event);
    }
    // Answers Yes to the experimental warning and picks the file.
    bool Export(const std::string& path)
    {
        // Assigned, not appended, so nothing left from an earlier run can answer this one.
        Dialogs.Answers = {TOSBoxAnswer::Yes};
        Dialogs.Choices = {path};
        return Run(0);
    }
    // No answer is prepared, as the import is expected to go straight to the file dialog.
    bool Import(const std::string& path)
    {
        Dialogs.Choices = {path};
        return Run(1);
    }
    // Pixels are 3 bytes each in rows without padding: in an image 64 wide, pixel (1, 2) starts at
    // byte 3 * (2 * 64 + 1) = 387. Nothing checks the range, so x and y must lie inside the image.
    static std::vector<unsigned char> Rgb(TQORImageMap& image, int x, int y)
    {
        const unsigned char* p = image.GetPixels() + 3 * (size_t(y) * size_t(image.GetWidth()) + size_t(x));
        return {p[0], p[1], p[2]};
    }
    // cols and rows count quads, not vertices: 31 by 31 quads give 32 by 32 vertices. The name
    // "Ball.obj" turns up again in the proposed file name and in the warnings.
    TKSN_Object* MakeCurrentGrid(int cols, int rows)
    {
        TKSN_Object* object = MakeGridObject(Project, "Ball.obj", cols, rows);
        Project->SetCurrentObject(object);
        return object;
    }
};

TEST_F(SculptedPrimTest, GridOf32By32VerticesFillsEveryPixelInTwoByTwoBlocks)
{
    MakeCurrentGrid(31, 31);
    const std::string path = PathOf("Ball-Sculpt.png").string();
    ASSERT_TRUE(Export(path));
    ASSERT_EQ(Dialogs.FileRequests.size(), 1u);
    // The proposed name is the object's name with its extension replaced by "-Sculpt.PNG".
    EXPECT_EQ(Dialogs.FileRequests[0].DefaultName, "Ball-Sculpt.PNG");

    TQORImageMap image;
    ASSERT_TRUE(image.ImportFile(path.c_str()));
    // The file has twice the side of the 32 by 32 grid that the vertices are placed on.
    ASSERT_EQ(image.GetWidth(), 64);
    ASSERT_EQ(image.GetHeight(), 64);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Vertex (x, y) at (x / 31, y / 31, 0) lands on pixel trunc(0.5 + 31 u) = x.
            const std::vector<unsigned char> expected = {
                static_cast<unsigned char>(std::trunc(255.0f * (float(x) / 31.0f))),
                static_cast<unsigned char>(std::trunc(255.0f * (float(y) / 31.0f))), 0};
            // Vertex (1, 0) gives red trunc(255 / 31) = 8, and that colour must fill pixels (2,
            // 0), (3, 0), (2, 1) and (3, 1). Blue is 0 throughout because the grid has no depth,
            // which also checks that a side of length zero is handled.
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    ASSERT_EQ(Rgb(image, 2 * x + dx, 2 * y + dy), expected) << x << "," << y;
        }
    // The vertex on the box's minimum corner filled its pixel with (0, 0, 0);
    // the fill would have given it its neighbours' average.
    EXPECT_TRUE(Warnings.size() == 1 && Warnings[0].find("appears not to be a 32x32 primitive") != std::string::npos);
}

// A name typed without an extension is written with the proposed file type's.
TEST_F(SculptedPrimTest, ANameWithoutAnExtensionIsWrittenAsThePNGProposed)
{
    MakeCurrentGrid(31, 31);
    // The extension is added exactly as proposed, in capitals, so the file to look for is
    // "Typed.PNG".
    const std::string bare = PathOf("Typed").string();
    ASSERT_TRUE(Export(bare));
    TQORImageMap image;
    ASSERT_TRUE(image.ImportFile((bare + ".PNG").c_str())) << "written under the proposed type";
    EXPECT_EQ(image.GetWidth(), 64);
    // The advice about 32x32 primitives may appear here; only a failure to create the file may
    // not.
    for (const std::string& warning : Warnings) EXPECT_EQ(warning.find("Cannot create"), std::string::npos) << warning;
}

TEST_F(SculptedPrimTest, ThousandPolygonsWarnAndStillExport)
{
    // 40 by 25 quads are 1000 polygons and 41 by 26 vertices. The shape only earns a warning, and
    // the export goes on.
    MakeCurrentGrid(40, 25);
    ASSERT_TRUE(Export(PathOf("wide.png").string()));
    EXPECT_TRUE(Contains(Warnings, "The object 'Ball.obj' appears not to be a 32x32 primitive, so the exported map may "
                                   "not be as expected. Use at your own risk."));
    EXPECT_TRUE(fs::exists(PathOf("wide.png")));
}

TEST_F(SculptedPrimTest, FartherVertexWinsAPixelAndTheLaterOneOnATie)
{
    // One quad: v0 (0,0,0), v1 (1,0,0), v2 (0,1,0), v3 (0,0,1). v0 and v1
    // share pixel (0,0); v2 and v3 share pixel (31,31) at equal keys, and v3
    // comes later in the fan (0,1,2), (0,2,3).
    TKSN_Object* object = MakeCurrentGrid(1, 1);
    TKSN_Mesh* mesh = object->Mesh.get();
    // The box runs from 0 to 1 on each axis, so a vertex's coordinates times 255 are its colour:
    // v1 is pure red and v3 pure blue, which shows at once who won a pixel.
    const float positions[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(mesh->baseVertices, positions, sizeof positions);
    const float uvs[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    std::memcpy(mesh->tVertices, uvs, sizeof uvs);
    TQORPolygon& quad = mesh->Polygons[0];
    // Vertex and texture vertex are both set to k, so the corners run 0, 1, 2, 3 whatever order
    // the grid used. The fan order, and with it the outcome of the tie, depends on this.
    for (int k = 0; k < 4; ++k) quad.Points[k].V = quad.Points[k].VT = k;

    ASSERT_TRUE(Export(PathOf("quad.png").string()));
    TQORImageMap image;
    ASSERT_TRUE(image.ImportFile(PathOf("quad.png").c_str()));
    EXPECT_EQ(Rgb(image, 0, 0), (std::vector<unsigned char>{255, 0, 0}));
    // Pixel (63, 63) of the file belongs to the 2 by 2 block of grid pixel (31, 31).
    EXPECT_EQ(Rgb(image, 63, 63), (std::vector<unsigned char>{0, 0, 255}));
}

// Exporting several objects, and exporting again: each save dialog opens in
// the folder the last one was left in, and the export folder keeps it for
// the other export dialogs; a cancelled dialog moves nothing.
TEST_F(SculptedPrimTest, EachSaveDialogOpensWhereTheLastOneWasLeft)
{
    // Copied into a string because the exports below change exportPath.
    const std::string start = App->exportPath;
    for (const char* folder : {"a", "b"}) fs::create_directories(PathOf(folder));
    // Forward slashes and a closing slash, the form in which the requests and exportPath are
    // compared.
    const std::string a = PathOf("a").generic_string() + "/", b = PathOf("b").generic_string() + "/";
    // Both objects are marked as selected, so a single run exports both and opens one save dialog
    // for each.
    for (const char* name : {"Ball.obj", "Cube.obj"})
        MakeGridObject(Project, name, 31, 31)->multiSelected = true;

    // One Yes serves the whole run: the warning is asked once, not once per object.
    Dialogs.Answers = {TOSBoxAnswer::Yes};
    Dialogs.Choices = {a + "Ball-Sculpt.png", b + "Cube-Sculpt.png"};
    EXPECT_TRUE(Run(0));
    Dialogs.Answers = {TOSBoxAnswer::Yes};
    EXPECT_FALSE(Run(0)) << "cancelled at the first object";
    Dialogs.Answers = {TOSBoxAnswer::Yes};
    // One path for two objects: the first is written, the second dialog is cancelled. The run
    // reports false although again.png exists and the folder has moved to a.
    Dialogs.Choices = {a + "again.png"};
    EXPECT_FALSE(Run(0)) << "cancelled at the second object";

    // The three runs open 2 + 1 + 2 dialogs.
    ASSERT_EQ(Dialogs.FileRequests.size(), 5u);
    EXPECT_EQ(Dialogs.FileRequests[0].Folder, start);
    EXPECT_EQ(Dialogs.FileRequests[1].Folder, a) << "the second object's dialog where the first was left";
    EXPECT_EQ(Dialogs.FileRequests[2].Folder, b) << "the next export where the last one was left";
    EXPECT_EQ(Dialogs.FileRequests[3].Folder, b) << "the cancelled dialog moved nothing";
    EXPECT_EQ(Dialogs.FileRequests[4].Folder, a);
    EXPECT_EQ(std::string(App->exportPath), a) << "the folder stays for the other export dialogs";
    for (const char* file : {"a/Ball-Sculpt.png", "b/Cube-Sculpt.png", "a/again.png"})
        EXPECT_TRUE(fs::exists(PathOf(file))) << file;
}

TEST_F(SculptedPrimTest, RefusalsAndWarnings)
{
    // No: nothing happens.
    MakeCurrentGrid(2, 2);
    Dialogs.Answers = {TOSBoxAnswer::No};
    EXPECT_FALSE(Run(0));
    EXPECT_TRUE(Dialogs.FileRequests.empty());
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    // The experimental warning must not have Yes as its default button.
    EXPECT_FALSE(Dialogs.Boxes[0].DefaultYes);
    // A cancelled save dialog ends the export.
    Dialogs.Answers = {TOSBoxAnswer::Yes};
    EXPECT_FALSE(Run(0));
    // All points the same: warned, nothing written.
    TKSN_Object* flat = MakeCurrentGrid(1, 1);
    Project->SetCurrentObject(flat);
    // A single quad has 4 vertices of 3 floats, hence 12. With all of them at zero the box has no
    // extent to scale by.
    std::memset(flat->Mesh->baseVertices, 0, sizeof(float) * 12);
    for (TKSN_Object* object : {flat}) object->multiSelected = true;
    EXPECT_TRUE(Export(PathOf("same.png").string()));
    EXPECT_TRUE(Contains(Warnings, "The object 'Ball.obj' has invalid geometry (all points are the same). Cannot export"));
    EXPECT_FALSE(fs::exists(PathOf("same.png")));
}

// ============================================================================
// Filling empty pixels
// ============================================================================

TEST(SculptyFill, OneFilledPixelSpreadsOverTheWholeImage)
{
    struct Case {
        int width, height, x, y;
    };
    // The start pixel sits in the middle, in a corner and at the end of a single column, so edges
    // and one-pixel widths are covered. From the corner of the 7 by 3 image the colour has to
    // travel six columns, which takes the fill beyond direct neighbours.
    for (const Case& c : {Case{5, 5, 2, 2}, Case{7, 3, 0, 0}, Case{1, 4, 0, 3}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<unsigned char> rgb(size_t(c.width * c.height * 3), 0);
        std::vector<float> keys(size_t(c.width * c.height), 0.0f);
        const size_t at = size_t(c.y * c.width + c.x);
        rgb[3 * at] = 10;
        rgb[3 * at + 1] = 20;
        rgb[3 * at + 2] = 30;
        // A key above 0 marks a pixel as filled, and 0 marks it as empty. The fill raises each key
        // to 1, this 0.5 included.
        keys[at] = 0.5f;
        BlurEmptyRegionsInSculpty(rgb.data(), c.width, c.height, keys.data());
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i], 1.0f);
            // The colour must arrive unchanged. If empty neighbours were counted as black in the
            // average, 10 would shrink with each step.
            EXPECT_EQ(rgb[3 * i], 10);
            EXPECT_EQ(rgb[3 * i + 1], 20);
            EXPECT_EQ(rgb[3 * i + 2], 30);
        }
    }
}

TEST(SculptyFill, NeighboursAverageWithIntegerDivisionAndAnEmptyImageStays)
{
    // Row of three: 10 _ 21 -> the middle gets (10 + 21) / 2 = 15.
    std::vector<unsigned char> rgb = {10, 10, 10, 0, 0, 0, 21, 21, 21};
    std::vector<float> keys = {1.0f, 0.0f, 1.0f};
    BlurEmptyRegionsInSculpty(rgb.data(), 3, 1, keys.data());
    EXPECT_EQ(rgb[3], 15);
    std::vector<unsigned char> empty(12, 0);
    // With no filled pixel there is nothing to spread. The call must still return, and the keys
    // stay 0 instead of becoming 1.
    std::vector<float> none(4, 0.0f);
    BlurEmptyRegionsInSculpty(empty.data(), 2, 2, none.data());
    EXPECT_EQ(none, std::vector<float>(4, 0.0f));
    EXPECT_EQ(empty, std::vector<unsigned char>(12, 0));
}

TEST(SculptyFill, PixelOfATextureCoordinate)
{
    struct Case {
        float u;
        int size, pixel;
    };
    // The pixel is trunc(0.5 + (size - 1) * u): 0.5 at size 32 gives trunc(16.0) = 16, and -0.1
    // gives trunc(-2.6) = -2. Results outside the image are returned as they are, so a caller has
    // to check the range. Huge values and NaN end at the int limits, because converting such a
    // float to int is undefined in C++.
    for (const Case& c : {Case{0.0f, 32, 0}, Case{1.0f, 32, 31}, Case{0.5f, 32, 16}, Case{16.0f / 31.0f, 32, 16},
                          Case{1.0f, 64, 63}, Case{-0.1f, 32, -2}, Case{1e30f, 32, INT_MAX},
                          Case{-1e30f, 32, INT_MIN}, Case{std::nanf(""), 32, INT_MIN}})
        EXPECT_EQ(KSN_SculptyPixelOf(c.u, c.size), c.pixel) << c.u << " " << c.size;
}

// ============================================================================
// Import
// ============================================================================

TEST_F(SculptedPrimTest, ExportThenImportGivesEveryGridVertexBack)
{
    TKSN_Object* object = MakeCurrentGrid(31, 31);
    TKSN_Mesh* mesh = object->Mesh.get();
    TKSN_Morph* bump = AddMorph(mesh, nullptr, "Bump");
    for (int v = 0; v < mesh->GetVCount(); ++v) {
        const float x = mesh->baseVertices[3 * v], y = mesh->baseVertices[3 * v + 1];
        bump->GetVertex(v)[2] = 0.3f * std::sin(3.0f * x) * std::cos(2.0f * y);
    }
    // The export takes the shape with this morph applied, and the import writes its result into
    // the same current morph.
    mesh->SetCurrentMorph(bump);
    mesh->ResolveMorphs(true);
    // A copy is needed, since ResolveMorphs writes resolvedVertices again after the import.
    const std::vector<float> before(mesh->resolvedVertices, mesh->resolvedVertices + 3 * mesh->GetVCount());
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int v = 0; v < mesh->GetVCount(); ++v)
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], before[size_t(3 * v + c)]);
            hi[c] = std::max(hi[c], before[size_t(3 * v + c)]);
        }
    // A colour channel has 255 steps and the export truncates, so a coordinate may lose up to one
    // step. The longest side gives the largest step: here it is 1, so the tolerance is about
    // 0.0039, plus a little for float rounding.
    const float size = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});

    ASSERT_TRUE(Export(PathOf("bump.png").string()));
    ASSERT_TRUE(Import(PathOf("bump.png").string()));
    mesh->ResolveMorphs(true);
    for (int v = 0; v < mesh->GetVCount(); ++v)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(mesh->resolvedVertices[3 * v + c], before[size_t(3 * v + c)], size / 255.0f + 1e-5f)
                << "vertex " << v << " axis " << c;
}

TEST_F(SculptedPrimTest, AVertexNoTexturedCornerUsesKeepsItsDelta)
{
    // The top right corner (1, 1) belongs to the last quad alone; without its
    // texture vertex no pixel speaks for it.
    TKSN_Object* object = MakeCurrentGrid(2, 2);
    TKSN_Mesh* mesh = object->Mesh.get();
    // The grid's last vertex is its top right corner, number 8 of 0 to 8.
    const int corner = mesh->GetVCount() - 1;
    TQORPolygon& last = mesh->Polygons[mesh->GetPCount() - 1];
    for (int k = 0; k < last.Count; ++k)
        if (last.Points[k].V == corner) last.Points[k].VT = -1;
    TKSN_Morph* morph = AddMorph(mesh, nullptr, "Lift");
    mesh->SetCurrentMorph(morph);
    // Exported before the corner is lifted, so the picture shows it flat. An import that touched
    // this vertex would pull the 0.25 back towards 0.
    ASSERT_TRUE(Export(PathOf("lift.png").string()));
    morph->GetVertex(corner)[2] = 0.25f;
    ASSERT_TRUE(Import(PathOf("lift.png").string()));
    const float* delta = morph->GetVertex(corner);
    EXPECT_EQ(delta[0], 0.0f);
    EXPECT_EQ(delta[1], 0.0f);
    EXPECT_EQ(delta[2], 0.25f);
}

TEST_F(SculptedPrimTest, ImportWithoutCurrentMorphWarnsAndChangesNothing)
{
    TKSN_Object* object = MakeCurrentGrid(31, 31);
    ASSERT_TRUE(Export(PathOf("flat.png").string()));
    TKSN_Mesh* mesh = object->Mesh.get();
    // The grid's current morph is kept here because the next step unsets it, and its deltas are
    // checked at the end.
    TKSN_Morph* morph = mesh->GetCurrentMorph();
    ASSERT_NE(morph, nullptr);
    mesh->SetCurrentMorph(nullptr);
    // Drops what the export said, so the message found below comes from the import.
    Warnings.clear();
    const std::vector<float> base(mesh->baseVertices, mesh->baseVertices + 3 * mesh->GetVCount());
    EXPECT_FALSE(Import(PathOf("flat.png").string()));
    // The expected text is looked up in the language table, so the test does not depend on its
    // wording.
    EXPECT_TRUE(Contains(Warnings, Lang.GetText(1019)));
    EXPECT_EQ(std::vector<float>(mesh->baseVertices, mesh->baseVertices + 3 * mesh->GetVCount()), base);
    for (int v = 0; v < mesh->GetVCount(); ++v) EXPECT_EQ(morph->GetVertex(v)[2], 0.0f);
}

TEST_F(SculptedPrimTest, ImportNeedsTextureCoordinatesAndAnImage)
{
    TKSN_Object* object = MakeCurrentGrid(2, 2);
    // The object still has texture coordinates at this point, so only the missing file can be the
    // reason for the refusal.
    EXPECT_FALSE(Import(PathOf("missing.png").string()));
    ASSERT_TRUE(Export(PathOf("a.png").string()));
    // Removed only after the export, so a.png is a readable image and the refusal must come from
    // the object.
    object->Mesh->SetTVertexCount(0);
    EXPECT_FALSE(Import(PathOf("a.png").string()));
    EXPECT_TRUE(Contains(Warnings, "The object 'Ball.obj' has no UV's, so we can't import a sculpted prim for it"));
}

} // namespace
