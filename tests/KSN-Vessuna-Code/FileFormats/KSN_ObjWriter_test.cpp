// The OBJ writers: the whole-object text, group names and per-group files,
// round trips through our reader, and a second reader (when available)
// taking every kind of file we write.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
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

// Eight positions, one shared set of four texture vertices and six quads under one material and
// one group. These are the totals the tests compare with: 8 "v", 4 "vt" and 6 "f" lines.
const char* const kCube = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                          "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl Skin\ng cube\n"
                          "f 1/1 2/2 3/3 4/4\nf 5/1 8/4 7/3 6/2\nf 1/1 5/2 6/3 2/4\n"
                          "f 2/1 6/2 7/3 3/4\nf 3/1 7/2 8/3 4/4\nf 4/1 8/2 5/3 1/4\n";

// Two quads side by side in groups A and B; the middle edge is a UV seam.
const char* const kStrip = "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n"
                           "vt 0 0\nvt 0.5 0\nvt 0.5 1\nvt 0 1\nvt 0.5 0\nvt 1 0\nvt 1 1\nvt 0.5 1\n"
                           "usemtl Skin\ng A\nf 1/1 2/2 5/3 4/4\nusemtl Eyes\ng B\nf 2/5 3/6 6/7 5/8\n";

// Turns OBJ text into a mesh, lets a test export it, then checks the written files as lines of
// text or by loading them again. The base class records panel messages, which are printed when a
// load fails. The meshes are built without a project.
class ObjWriter : public TMessagesFixture {
protected:
    // Inputs and exports share this folder, so the input file of Load also shows up in every
    // listing by FilesInFolder.
    TTempFolder Folder;

    // The text goes through a real file because the reader takes a path. A second call with the
    // default name overwrites In.obj, which does not disturb a mesh already loaded. EXPECT is used
    // since a gtest ASSERT cannot stand in a function that returns a value, so a failed load still
    // hands back its mesh.
    std::unique_ptr<TKSN_Mesh> Load(const std::string& text, const char* name = "In.obj")
    {
        auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
        EXPECT_TRUE(LoadObjData(Folder.Write(name, text).c_str(), mesh.get(), false)) << AllPanel();
        return mesh;
    }
    // Reads back a file that is already on disk. The flag goes straight to LoadObjData as its last
    // argument; Load always passes false there.
    std::unique_ptr<TKSN_Mesh> LoadFile(const std::string& path, bool honour = false)
    {
        auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
        EXPECT_TRUE(LoadObjData(path.c_str(), mesh.get(), honour)) << AllPanel();
        return mesh;
    }
    // Sorted because a directory iterator promises no order, while the tests compare the whole
    // list.
    std::vector<std::string> FilesInFolder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Folder.Path)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // rfind with start position 0 can match only at the beginning of the line, so this counts by
    // prefix. The blank in "v " matters: it keeps "vn " and "vt " lines out of the count, whereas
    // "g Arm" would also count "g Arm:2".
    static int Count(const std::vector<std::string>& lines, const std::string& prefix)
    {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
};

TEST_F(ObjWriter, CubeGivesTheDialectsText)
{
    auto mesh = Load(kCube);
    const std::string out = Folder.File("Cube.obj");
    ASSERT_TRUE(ExportObjectFile(mesh.get(), out.c_str(), false, true, false));
    const auto lines = Lines(ReadText(out));
    ASSERT_GE(lines.size(), 4u);
    // The first two lines need only be comments; their wording is left open.
    EXPECT_EQ(lines[0][0], '#');
    EXPECT_EQ(lines[1][0], '#');
    EXPECT_EQ(lines[2], "mtllib Cube.mtl");
    EXPECT_EQ(lines[3], "# Vertex Count 8");
    EXPECT_EQ(lines[4], "v 0.00000000 0.00000000 0.00000000");
    EXPECT_EQ(Count(lines, "v "), 8);
    // One normal for each vertex, so a corner's normal number equals its vertex number.
    EXPECT_EQ(Count(lines, "vn "), 8);
    EXPECT_EQ(Count(lines, "vt "), 4);
    EXPECT_EQ(Count(lines, "usemtl Skin"), 1);
    EXPECT_EQ(Count(lines, "g cube"), 1);
    EXPECT_EQ(Count(lines, "f "), 6);
    // Finds the first face so that the lines just before it can be checked for order.
    const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l[0] == 'f'; });
    ASSERT_NE(first, lines.end());
    // Corner order is vertex/texture/normal. The input corner 2/2 becomes 2/2/2, its last number
    // being the normal of vertex 2.
    EXPECT_EQ(*first, "f 1/1/1 2/2/2 3/3/3 4/4/4");
    // A face belongs to the material and group named last before it, so both lines must precede
    // the first face, with the material first.
    EXPECT_EQ(*(first - 1), "g cube");
    EXPECT_EQ(*(first - 2), "usemtl Skin");
    EXPECT_TRUE(fs::exists(Folder.File("Cube.mtl")));
    // ReadText opens the file in binary mode, so a carriage return would not be translated away
    // before this check.
    EXPECT_EQ(ReadText(out).find('\r'), std::string::npos);
}

TEST_F(ObjWriter, CornersWithoutTextureVerticesAndTooFewCorners)
{
    // No "vt" lines at all, and the middle polygon has only two corners.
    auto plain = Load("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4\nf 2 4 3\n");
    const std::string out = Folder.File("Plain.obj");
    ASSERT_TRUE(ExportObjectFile(plain.get(), out.c_str(), false, false, false));
    auto lines = Lines(ReadText(out));
    // Without a texture vertex the middle field stays empty but both slashes remain; "1/1" would
    // be read as vertex and texture vertex.
    EXPECT_EQ(Count(lines, "f 1//1 2//2 3//3"), 1);
    EXPECT_EQ(Count(lines, "f"), 2);   // the two-corner polygon is not written, not even as "f"

    auto cube = Load(kCube);
    // The same path is written again, now from a mesh that does have texture vertices. With these
    // flags the file must hold neither "vt" nor "g" lines, and its corners take the same
    // double-slash form as above.
    ASSERT_TRUE(ExportObjectFile(cube.get(), out.c_str(), true, false, false));
    lines = Lines(ReadText(out));
    EXPECT_EQ(Count(lines, "vt "), 0);
    EXPECT_EQ(Count(lines, "f 1//1 2//2 3//3 4//4"), 1);
    EXPECT_EQ(Count(lines, "g "), 0);
}

TEST_F(ObjWriter, GroupNamesAreCutAtTheirColon)
{
    auto mesh = Load("v 0 0 0\nv 1 0 0\nv 0 1 0\ng Arm:2\nf 1 2 3\n");
    const std::string out = Folder.File("Arm.obj");
    ASSERT_TRUE(ExportObjectFile(mesh.get(), out.c_str(), false, true, true));
    const auto lines = Lines(ReadText(out));
    EXPECT_EQ(Count(lines, "#  InternalName: Arm"), 1);
    EXPECT_EQ(Count(lines, "g Arm"), 1);
    // The count for "g Arm" would also accept an uncut "g Arm:2", so this line is what proves that
    // the colon and the number are gone.
    EXPECT_EQ(Count(lines, "g Arm:"), 0);
    // Loaded with the flag set, since this export wrote InternalName lines.
    auto back = LoadFile(out, true);
    EXPECT_STREQ(back->Groups2->GetItem(0)->GetName(), "Arm");
}

TEST_F(ObjWriter, WholeObjectRoundTrip)
{
    auto mesh = Load(kStrip);
    const std::string out = Folder.File("Strip.obj");
    ASSERT_TRUE(ExportObjectFile(mesh.get(), out.c_str(), false, true, false));
    auto back = LoadFile(out);
    // The counts must agree before the loops below, which index both meshes with the bounds of the
    // first.
    ASSERT_EQ(back->vertexCount, mesh->vertexCount);
    ASSERT_EQ(back->tVertexCount, mesh->tVertexCount);
    ASSERT_EQ(back->polygonCount, mesh->polygonCount);
    // Positions are packed three floats to a vertex and texture vertices two to a vertex, hence
    // the two loop bounds. The comparison allows for rounding, as the values passed through
    // decimal text.
    for (int i = 0; i < 3 * mesh->vertexCount; ++i) EXPECT_FLOAT_EQ(back->baseVertices[i], mesh->baseVertices[i]);
    for (int i = 0; i < 2 * mesh->tVertexCount; ++i) EXPECT_FLOAT_EQ(back->tVertices[i], mesh->tVertices[i]);
    for (int p = 0; p < mesh->polygonCount; ++p) {
        ASSERT_EQ(back->Polygons[p].Count, mesh->Polygons[p].Count);
        for (int c = 0; c < mesh->Polygons[p].Count; ++c) {
            EXPECT_EQ(back->Polygons[p].Points[c].V, mesh->Polygons[p].Points[c].V);
            EXPECT_EQ(back->Polygons[p].Points[c].VT, mesh->Polygons[p].Points[c].VT);
        }
        // Groups and materials are compared by index, so the reader must rebuild both tables in
        // the same order; the names are checked after the loop.
        EXPECT_EQ(back->Polygons[p].Group, mesh->Polygons[p].Group);
        EXPECT_EQ(back->Polygons[p].Material, mesh->Polygons[p].Material);
    }
    EXPECT_STREQ(back->Groups2->GetItem(1)->GetName(), "B");
    EXPECT_STREQ(back->Materials->GetItem(1)->GetName(), "Eyes");
}

TEST_F(ObjWriter, PerGroupFilesNumberTheirOwnVertices)
{
    auto mesh = Load(kStrip);
    EXPECT_EQ(KSN_ExportGroupsAsSeparateObjects(mesh.get(), Folder.File("Out.obj").c_str(), false, false), 2);
    const auto lines = Lines(ReadText(Folder.File("Out_A.OBJ")));
    // Twelve lines: library, vertex count, four "v", four "vt", one "usemtl" and one "f".
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "mtllib Out.mtl");
    EXPECT_EQ(lines[1], "# Vertex Count 4");
    EXPECT_EQ(lines[4], "v 0.00000000 1.00000000 0.00000000");   // vertex 4 of the mesh is the group's third
    EXPECT_EQ(lines[10], "usemtl Skin");
    // Group A uses mesh vertices 1, 2, 4 and 5, which become 1, 2, 3 and 4 in the file. The mesh's
    // corners 1/1 2/2 5/3 4/4 therefore turn into 1/1 2/2 4/3 3/4.
    EXPECT_EQ(lines[11], "f  1/1 2/2 4/3 3/4");
    const auto b = Lines(ReadText(Folder.File("Out_B.OBJ")));
    // B uses vertices 2, 3, 5, 6 and texture vertices 5 to 8. Both are renumbered from 1, so 2/5
    // 3/6 6/7 5/8 gives the same face line as A.
    EXPECT_EQ(b.back(), "f  1/1 2/2 4/3 3/4");
    EXPECT_EQ(Count(b, "vt 0.50000000 0.00000000"), 1);   // the seam copy, first used

    auto back = LoadFile(Folder.File("Out_A.OBJ"));
    EXPECT_EQ(back->vertexCount, 4);
    EXPECT_EQ(back->polygonCount, 1);

    // With the third argument true only the vertices are written, yet both groups still count as
    // exported.
    EXPECT_EQ(KSN_ExportGroupsAsSeparateObjects(mesh.get(), Folder.File("Only.obj").c_str(), true, false), 2);
    const auto onlyV = Lines(ReadText(Folder.File("Only_A.OBJ")));
    EXPECT_EQ(onlyV.size(), 6u);   // mtllib, vertex count, four v
    EXPECT_EQ(Count(onlyV, "f"), 0);
}

TEST_F(ObjWriter, PerGroupChangedGroupsAndFileNames)
{
    auto mesh = Load(kStrip);
    // The last argument limits the export to changed groups. A mesh just loaded has none, so the
    // result is 0, but the material library is written all the same.
    EXPECT_EQ(KSN_ExportGroupsAsSeparateObjects(mesh.get(), Folder.File("Out.obj").c_str(), false, true), 0);
    EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"In.obj", "Out.mtl"}));

    // Index 7 is the y of zero-based vertex 2. Vertices 2 and 5 lie on the edge both quads share,
    // so moving one of those would touch A as well.
    mesh->resolvedVertices[3 * 2 + 1] += 0.5f;   // a morph moves vertex 3, which only B holds
    EXPECT_EQ(KSN_ExportGroupsAsSeparateObjects(mesh.get(), Folder.File("Out.obj").c_str(), false, true), 1);
    EXPECT_TRUE(fs::exists(Folder.File("Out_B.OBJ")));
    EXPECT_FALSE(fs::exists(Folder.File("Out_A.OBJ")));

    // A second folder, so that the listing below holds nothing but what this export wrote.
    TTempFolder names;
    auto odd = Load("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\ng head:1\nf 1 2 3\ng head:2\nf 2 4 3\n"
                    "g ../x\nf 1 2 4\ng ..\nf 1 3 4\ng a/b\nf 4 3 1\n");
    // Both "head:1" and "head:2" are cut to "head". The second gets "_2" appended, otherwise it
    // would overwrite the first and five groups would leave four files.
    EXPECT_EQ(KSN_ExportGroupsAsSeparateObjects(odd.get(), (names.PathText() + "/P.obj").c_str(), false, false), 5);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(names.Path)) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"P.mtl", "P_.._x.OBJ", "P__.OBJ", "P_a_b.OBJ", "P_head.OBJ",
                                                 "P_head_2.OBJ"}));
    // The slash in "../x" must not act as a path separator and put a file outside the chosen
    // folder.
    EXPECT_FALSE(fs::exists(names.Path.parent_path() / "x.OBJ"));

    // A folder that does not exist is reported by an exception, not by a count of 0.
    EXPECT_THROW(KSN_ExportGroupsAsSeparateObjects(odd.get(), Folder.File("no/such/P.obj").c_str(), false, false),
                 std::runtime_error);
}

// Three quads in a row in groups A, B and C; group "B C" is not used, but
// the middle quad's corners all lie in A's and C's vertices too once A and C
// share them: each polygon must still reach one file only.
TEST_F(ObjWriter, EachPolygonGoesIntoItsOwnGroupsFileOnly)
{
    // The quad 2 3 7 6 appears once in each group. Picking faces by whether a group holds all
    // their vertices would give 4, 3 and 4 faces, 11 in all, instead of 2, 1 and 2.
    const char* const kTriple = "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nv 3 1 0\n"
                                "g A\nf 1 2 6 5\nf 2 3 7 6\ng B\nf 2 3 7 6\ng C\nf 3 4 8 7\nf 2 3 7 6\n";
    auto mesh = Load(kTriple);
    ASSERT_EQ(mesh->GetPCount(), 5);
    ASSERT_EQ(KSN_ExportGroupsAsSeparateObjects(mesh.get(), Folder.File("T.obj").c_str(), false, false), 3);
    int faces = 0;
    int perFile[3] = {0, 0, 0};
    const char* files[3] = {"T_A.OBJ", "T_B.OBJ", "T_C.OBJ"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(files[i]);
        perFile[i] = Count(Lines(ReadText(Folder.File(files[i]))), "f ");
        faces += perFile[i];
        // Loading the part again shows that its face lines refer to vertices the file really has,
        // which counting lines alone would not.
        auto part = LoadFile(Folder.File(files[i]));
        EXPECT_EQ(part->GetPCount(), perFile[i]) << "every face line reads back";
    }
    EXPECT_EQ(perFile[0], 2);
    EXPECT_EQ(perFile[1], 1);
    EXPECT_EQ(perFile[2], 2);
    EXPECT_EQ(faces, mesh->GetPCount()) << "the files together hold the mesh's polygons once";
}

// A group named with several words (a name of OBJ's own "g Left Hand" line)
// gets no vertex map from the mesh; its file held no vertex and no polygon,
// and read back as no object at all. Each file holds its group's polygons
// over the vertices they use, numbered in the mesh's order, and reads back
// to the same positions.
TEST_F(ObjWriter, AGroupNamedWithSeveralWordsKeepsItsPolygonsInItsFile)
{
    // "Right  Hand" has two blanks, and the expected file name below keeps both.
    auto mesh = Load("v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nv 3 1 0\nv 4 1 0\n"
                     "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                     "g Left Hand\nf 1/1 2/2 6/3 5/4\ng Right  Hand\nf 2/1 3/2 7/3 6/4\nf 3/1 4/2 8/3 7/4\n"
                     "g Thumb\nf 4/1 9/3 8/4\n");
    ASSERT_EQ(KSN_ExportGroupsAsSeparateObjects(mesh.get(), Folder.File("P.obj").c_str(), false, false), 3);
    struct Case {
        const char* file;
        // Zero-based, while the faces in the text count from 1: "Left Hand" uses 1 2 6 5, listed
        // here in mesh order as 0, 1, 4, 5.
        std::vector<int> vertices;   // of the mesh, in file order
        int polygons;
    };
    const Case cases[] = {{"P_Left Hand.OBJ", {0, 1, 4, 5}, 1},
                          {"P_Right  Hand.OBJ", {1, 2, 3, 5, 6, 7}, 2},
                          {"P_Thumb.OBJ", {3, 7, 8}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto lines = Lines(ReadText(Folder.File(c.file)));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], "# Vertex Count " + std::to_string(c.vertices.size()));
        EXPECT_EQ(Count(lines, "f "), c.polygons);
        auto back = LoadFile(Folder.File(c.file));
        ASSERT_EQ(back->vertexCount, int(c.vertices.size()));
        EXPECT_EQ(back->polygonCount, c.polygons);
        for (size_t i = 0; i < c.vertices.size(); ++i) {
            const float* was = mesh->baseVertices + 3 * size_t(c.vertices[i]);
            // Exact comparison is fine here because the coordinates are small whole numbers, which
            // survive eight decimals unchanged.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(back->baseVertices[3 * i + size_t(k)], was[k]) << "vertex " << i;
        }
    }
}

TEST(ObjWriterNames, GroupFileSuffix)
{
    // Slashes, backslashes, "?" and "*" become "_", and the colon ends the name. An empty name and
    // a bare ".." become "_", while dots within a longer name stay.
    const char* cases[][2] = {{"head:1", "head"}, {"a/b\\c", "a_b_c"}, {"../x", ".._x"}, {"a/b", "a_b"},
                              {"..", "_"}, {"", "_"}, {"we?ird*", "we_ird_"},
                              {"Left Hand", "Left Hand"}, {".hidden", ".hidden"}};
    for (const auto& c : cases) EXPECT_EQ(KSN_GroupFileSuffix(c[0]), c[1]) << c[0];
    // Only a dot in the last path component starts an extension. The one in the folder "b.c" is
    // left alone, so "Head" without an extension gets ".mtl" appended.
    EXPECT_EQ(KSN_ObjLibraryPath("/a/b.c/Head.obj"), "/a/b.c/Head.mtl");
    EXPECT_EQ(KSN_ObjLibraryPath("/a/b.c/Head"), "/a/b.c/Head.mtl");
}

#if KSN_HAVE_TINYOBJLOADER
struct TOtherCounts {
    size_t Vertices = 0, TextureVertices = 0, Faces = 0;
};

// Counts what the other reader finds in a file. The last argument of LoadObj turns triangulation
// off, so a quad counts as one face instead of two. Its arrays are flat, hence the division by 3
// and by 2. Errors fail the test, warnings do not.
TOtherCounts LoadWithTinyObj(const std::string& path)
{
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    const std::string folder = fs::path(path).parent_path().string() + "/";
    const bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), folder.c_str(), false);
    EXPECT_TRUE(ok) << err;
    EXPECT_TRUE(err.empty()) << err;
    TOtherCounts counts{attrib.vertices.size() / 3, attrib.texcoords.size() / 2, 0};
    for (const auto& shape : shapes) counts.Faces += shape.mesh.num_face_vertices.size();
    return counts;
}

// Other readers know the map keys only in the capitals of the format's
// description; lower-case "map_kd" lines were dropped there.
TEST_F(ObjWriter, ASecondReaderFindsEveryMaterialsTextureNames)
{
    // Must be on disk before Load, whose text names it in the "mtllib" line.
    Folder.Write("In.mtl", "newmtl Skin\nmap_Kd skin.png\nmap_Ks skin_spec.png\nmap_Ka skin_amb.png\n"
                           "newmtl Eyes\nmap_Kd eyes.png\nmap_Ks eyes_spec.png\nmap_Ka eyes_amb.png\n");
    auto mesh = Load(std::string("mtllib In.mtl\n") + kStrip);
    ASSERT_TRUE(ExportObjectFile(mesh.get(), Folder.File("Out.obj").c_str(), false, true, true));
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    ASSERT_TRUE(tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, Folder.File("Out.obj").c_str(),
                                 (Folder.Path.string() + "/").c_str(), false))
        << err;
    ASSERT_EQ(materials.size(), 2u);
    for (const tinyobj::material_t& m : materials) {
        SCOPED_TRACE(m.name);
        // The count of two was asserted above, so a material not named "Skin" is expected to carry
        // the names of "Eyes".
        const std::string stem = m.name == "Skin" ? "skin" : "eyes";
        EXPECT_EQ(m.diffuse_texname, stem + ".png");
        EXPECT_EQ(m.specular_texname, stem + "_spec.png");
        EXPECT_EQ(m.ambient_texname, stem + "_amb.png");
    }
}

TEST_F(ObjWriter, ASecondReaderTakesEveryFileWeWrite)
{
    auto mesh = Load(kStrip);
    ASSERT_TRUE(ExportObjectFile(mesh.get(), Folder.File("Whole.obj").c_str(), false, true, true));
    TOtherCounts whole = LoadWithTinyObj(Folder.File("Whole.obj"));
    // The six positions are shared along the middle edge, but the eight texture vertices are not:
    // the seam has its own copies for each side, and the writer must not merge them.
    EXPECT_EQ(whole.Vertices, 6u);
    EXPECT_EQ(whole.TextureVertices, 8u);
    EXPECT_EQ(whole.Faces, 2u);

    ASSERT_TRUE(ExportObjectFile(mesh.get(), Folder.File("Bare.obj").c_str(), true, true, false));
    TOtherCounts bare = LoadWithTinyObj(Folder.File("Bare.obj"));
    EXPECT_EQ(bare.Vertices, 6u);
    EXPECT_EQ(bare.TextureVertices, 0u);
    EXPECT_EQ(bare.Faces, 2u);

    ASSERT_EQ(KSN_ExportGroupsAsSeparateObjects(mesh.get(), Folder.File("G.obj").c_str(), false, false), 2);
    for (const char* group : {"G_A.OBJ", "G_B.OBJ"}) {
        SCOPED_TRACE(group);
        TOtherCounts counts = LoadWithTinyObj(Folder.File(group));
        // The two vertices of the shared edge are written to both files, so the parts have 4 + 4
        // vertices where the whole has 6.
        EXPECT_EQ(counts.Vertices, 4u);
        EXPECT_EQ(counts.TextureVertices, 4u);
        EXPECT_EQ(counts.Faces, 1u);
    }
}
#endif

} // namespace

namespace {

// Whether job() answers true in a child process whose files may not grow
// past `limit` bytes, as on a disk that fills during the write.
template <class Job>
bool UnderFileSizeLimit(rlim_t limit, Job job)
{
    // The limit is set in a child because it holds for the whole process and a lowered hard limit
    // cannot normally be raised again. The child works on a copy of the meshes but on the same
    // files, so the parent can inspect what it left behind. It leaves through _exit, which skips
    // the exit handlers inherited from the test program.
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);   // a write past the limit fails instead of killing
        const rlimit small{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::_exit(job() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal counts as false too, so a crash during the export cannot pass for
    // success.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST_F(ObjWriter, AnExportThatFailsKeepsTheOldFilesAndOneThroughALinkReplacesWhatItNames)
{
    auto strip = Load(kStrip);
    // Given its own name so that it does not replace In.obj; both inputs appear in the listing
    // below.
    auto cube = Load(kCube, "Cube.obj");
    const std::string out = Folder.File("Model.obj");
    ASSERT_TRUE(ExportObjectFile(strip.get(), out.c_str(), false, true, false));
    // Taken before the failing export, to compare the files byte for byte afterwards.
    const std::string oldObj = ReadText(out), oldMtl = ReadText(Folder.File("Model.mtl"));

    // The disk fills: nothing is reported as written, and the model exported
    // before is still there whole, its material library too.
    EXPECT_FALSE(UnderFileSizeLimit(64, [&] { return ExportObjectFile(cube.get(), out.c_str(), false, true, false); }));
    // Two vertex lines of the cube already exceed 64 bytes, so that export cannot have been
    // completed.
    EXPECT_EQ(ReadText(out), oldObj);
    EXPECT_EQ(ReadText(Folder.File("Model.mtl")), oldMtl);
    // The exact list also shows that the failed export left no partial or temporary file behind.
    EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"Cube.obj", "In.obj", "Model.mtl", "Model.obj"}));
    // With room enough the same export replaces it.
    EXPECT_TRUE(UnderFileSizeLimit(1 << 20, [&] { return ExportObjectFile(cube.get(), out.c_str(), false, true, false); }));
    // Six polygons mean the cube is now in the file; the strip has two.
    EXPECT_EQ(LoadFile(out)->polygonCount, 6);

    // Exported through a link: the file it names is the new model; the link stays.
    fs::create_symlink("Model.obj", Folder.Path / "Link.obj");
    ASSERT_TRUE(ExportObjectFile(strip.get(), Folder.File("Link.obj").c_str(), false, true, false));
    EXPECT_TRUE(fs::is_symlink(Folder.Path / "Link.obj"));
    // Read through the real name, not the link: the two polygons of the strip have replaced the
    // cube's six there.
    EXPECT_EQ(LoadFile(out)->polygonCount, 2);
}
