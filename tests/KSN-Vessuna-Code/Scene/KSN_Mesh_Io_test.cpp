// The "mesh" block of the project file: a full round trip, the compact
// polygon blob, damaged blocks, and the texture brush image's block.
#include "KSN_Mesh.h"
#include "KSN_MeshBlock.h"
#include "KSN_TextureBrushImage.h"

#include "OS.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "QORMemory.h"
#include "QORTextBlock.h"
#include "QORVirtualMemory.h"
#include "KsnTempFolder.h"
#include "KsnTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace MeshIoTest {

using Dialogs = TBoxRecorder;

// Starts from the beginning wherever the stream stands, so a caller can pass a file it has just
// written. The rewind is also what C requires between writing to a stream and reading from it. The
// stream is left at its end and stays the caller's to close.
std::string ReadAll(FILE* file)
{
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

// The text without its "ID" lines (object IDs differ from run to run).
std::string WithoutIDs(const std::string& text)
{
    // The texts compared here nest blocks, so a line is judged after its leading tabs and an ID is
    // dropped at any depth. The tab belongs to the comparison: a longer key that merely starts
    // with "ID" is kept.
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of('\t');
        // A line with no character other than tabs gives npos, and compare() would throw on that
        // position, so the test for npos has to come first. Such lines are kept.
        if (start != std::string::npos && line.compare(start, 3, "ID\t") == 0) continue;
        out += line + "\n";
    }
    return out;
}

// Takes the text from the stream variant of the save through a temporary file, which disappears
// when it is closed. Tests compare, search or edit the returned string, then pass it to FileWith
// for loading.
std::string Write(TKSN_Mesh& mesh)
{
    FILE* file = std::tmpfile();
    mesh.SaveToStream_Text(file, true);
    std::string text = ReadAll(file);
    std::fclose(file);
    return text;
}

// The stream comes back rewound, so a loader meets the first line of the text. tmpfile() opens in
// binary mode, which keeps line ends as given. The caller has to close the file.
FILE* FileWith(const std::string& text)
{
    FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    return file;
}

// Gives the first item whose name matches exactly, including case, or null. Tests assert on the
// result before using it, so an item lost in a load shows as a failed test and not as a crash.
template <class T>
T* FindByName(TQORNewStaticList<T*>* list, const char* name)
{
    for (T* item : *list)
        if (std::strcmp(item->GetName(), name) == 0) return item;
    return nullptr;
}

// Dialog boxes go to the recorder in Boxes, so a test can count and read the messages a load
// raises. GoogleTest builds a new fixture for each test, so the recorder starts empty; a test that
// loops over cases has to empty it itself.
class MeshIoFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        OS.SetDialogProvider(&Boxes);
        QORVirtualMemory_Initialize();
    }
    void TearDown() override
    {
        // MakeSample installs a hook that reads pointers to a map source owned by its Sample. That
        // Sample is a local of the test body and is gone by now, so the hook has to be dropped
        // before other code can call it.
        QORMaterialMapSource_ProjectHooks = {};
        QORVirtualMemory_Cleanup();
        // The provider points at a member of this fixture, which is destroyed after TearDown, so
        // the pointer must not stay registered.
        OS.SetDialogProvider(nullptr);
    }
    Dialogs Boxes;
};

// A welded mesh: 6 vertices (5 welded to 0), 5 texture vertices, a quad, a
// triangle and a polygon without corners; two morphs (one in a sub-folder),
// two selections, two polygon groups, two materials with channels.
struct Sample {
    // The members depend on one another by ID: a channel of the mesh names the binding, and the
    // binding names the map source. Members are destroyed in reverse order, so the mesh goes first
    // and the map source last.
    std::unique_ptr<TQORMaterialMapSource> mapSource;
    std::unique_ptr<TQORMaterialMap> binding;
    std::unique_ptr<TKSN_Mesh> mesh;
};

// Builds the mesh that most round trip tests write. Nearly every setting gets an unusual value, so
// that a key lost on the way shows up as a difference. The counts 6 vertices, 5 texture vertices
// and 3 polygons recur as plain numbers in the tests and must change together with them.
Sample MakeSample()
{
    Sample s;
    s.mesh = std::make_unique<TKSN_Mesh>(nullptr);
    TKSN_Mesh& m = *s.mesh;
    m.Create(6, 5, 6, 3);
    // Three floats for each vertex. The last triple repeats the first, so vertex 5 lies exactly on
    // vertex 0, the master it is welded to below.
    const float positions[18] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0.25f, 0.5f, 2, -0.125f, 0, 0, 0};
    std::memcpy(m.baseVertices, positions, sizeof positions);
    // Two floats for each of the 5 texture vertices, hence ten. Fractions such as 0.1123 have no
    // exact binary form, so the later byte comparison would show any rounding on the way through
    // the file.
    for (int t = 0; t < 10; ++t) m.tVertices[t] = 0.1f * float(t) + 0.0123f;
    // Each pair is a vertex index and a texture vertex index. The corner {5, -1} covers both a
    // welded vertex and a corner without a texture vertex.
    const std::vector<std::vector<std::pair<int, int>>> corners = {{{0, 0}, {1, 1}, {2, 2}, {3, 3}},
                                                                    {{2, 2}, {4, 4}, {5, -1}},
                                                                    {}};
    for (int p = 0; p < 3; ++p) {
        TQORPolygon& polygon = m.Polygons[p];
        if (!corners[size_t(p)].empty()) polygon.SetCount(unsigned(corners[size_t(p)].size()));
        for (size_t k = 0; k < corners[size_t(p)].size(); ++k) {
            polygon.Points[k].V = corners[size_t(p)][k].first;
            polygon.Points[k].VT = corners[size_t(p)][k].second;
        }
        // Materials come out as 0, 1 and -1, groups as 1, -1 and -1, where -1 stands for none.
        // This way a polygon with neither is written as well, and group 1 refers to "Body", the
        // second group added below.
        polygon.Material = int16_t(p == 2 ? -1 : p);
        polygon.Group = int16_t(p == 0 ? 1 : -1);
        // The shift gives each polygon its own mask: 0x80000001, 0x40000000 and 0x20000000. The
        // first uses both the highest and the lowest bit, so a mask cut short or swapped between
        // polygons would be noticed.
        polygon.LayerFlags = 0x80000001u >> p;
    }
    m.Welded = true;
    m.VertexInfo[5].WeldMaster = 0;
    m.Transform_Pos[0] = 1.5f;
    m.Transform_Scale[2] = 2.0f;
    m.RotationMatrix[1] = 0.5f;
    m.symmetryAxis = 2;
    m.symmetryOffset = 0.25f;
    m.SubDsSmoothed = true;
    m.SubDDynamic = false;
    m.TargetMaxSubDPolygonCount = 12345;
    m.ForceColorTextureDisplay = true;
    m.ReferenceObject = true;
    m.symmetryPrecision = 8.0f;

    TKSN_Morph* smile = m.CreateMorph(m.MorphTree);
    smile->SetName("Smile");
    smile->Strength = 0.5f;
    auto* folder = new TKSN_MorphTreeGroup;
    folder->SetName("Face");
    m.MorphTree->LinkChild(folder);
    m.PopHiddenGroupsToTheEnd(m.MorphTree);
    // Created inside the folder and not at the root, so that its group path differs from that of
    // "Smile"; the round trip compares these paths.
    TKSN_Morph* frown = m.CreateMorph(folder);
    frown->SetName("Frown");
    for (int v = 0; v < 6; ++v) {
        // The two morphs move different axes: "Smile" raises y by 0.01 to 0.06, "Frown" shifts x
        // from 0 down to -0.1. Vertex 0 of "Frown" therefore does not move, which covers a vertex
        // without a change. The test of damaged counts adds x and y because of this split.
        smile->GetVertex(v)[1] = 0.01f * float(v + 1);
        frown->GetVertex(v)[0] = -0.02f * float(v);
    }

    // One weight for each vertex, running from 0 to 0.625 in steps of 0.125. These are exact in
    // binary, so the comparison after loading can be exact too.
    auto* left = new TKSN_Selection(6, m.GetID());
    left->SetName("Left");
    for (int v = 0; v < 6; ++v) left->SetVSelect(v, 0.125f * float(v));
    m.SelectionTree->AddItem(left);
    // A selection of polygons has one weight for each polygon, so its size is 3 and not 6. The
    // type has to be set as well, since it tells the two kinds apart when sizes are checked after
    // a load.
    auto* faces = new TKSN_Selection(3, m.GetID());
    faces->SetName("Faces");
    faces->SetSelectionType(eSelectionType_Polygon);
    faces->SetVSelect(1, 1.0f);
    m.SelectionTree->AddItem(faces);

    for (const char* name : {"Head", "Body"}) {
        auto* group = new TQORGroup2;
        group->SetName("%s", name);
        // The index is taken before the group is added, so it equals the position the group is
        // about to get: "Head" 0, "Body" 1.
        group->Index = m.Groups2->GetItemCount();
        m.Groups2->AddItem(group);
    }

    // The colour channel of "Skin" paints into the project's second map.
    s.mapSource = std::make_unique<TQORMaterialMapSource>();
    s.binding = std::make_unique<TQORMaterialMap>();
    s.binding->SetMapSource(s.mapSource->GetID());
    // Static, so that the hook's lambda can reach the list without capturing it. Each call of
    // MakeSample points the list at its own map source, so only the newest sample is served by the
    // hook.
    static TQORMaterialMapSource* listed[2];
    // The empty first slot puts the map source at index 1. The block stores that position as
    // TextureIndex, and a 1 can be told from a value left at zero. It also makes the search for
    // the source pass over a null entry.
    listed[0] = nullptr;
    listed[1] = s.mapSource.get();
    QORMaterialMapSource_ProjectHooks.GetMapList = [](std::vector<TQORMaterialMapSource*>& maps) {
        maps.assign(listed, listed + 2);
    };

    TQORMaterial* skin = KSN_NewMaterial("Skin");
    TQORMaterialChannel* color = skin->GetChannelFromName("Color");
    color->SetMapFileName("skin_col.png");
    // The channel holds the ID of the binding, not of the map source. The index written to the
    // file is found by going from the binding to its source and from there to the source's place
    // in the project list.
    color->SetMapID(int(s.binding->GetID()));
    color->Strength = 0.75f;
    color->Color[1] = 0.5f;
    skin->GetChannelFromName("Bump")->Offset = 0.625f;
    m.Materials->AddItem(skin);
    TQORMaterial* eyes = KSN_NewMaterial("Eyes");
    // A channel added by hand under its own name, so the round trip covers more than the channels
    // a new material comes with.
    auto* sheen = new TQORMaterialChannel;
    sheen->SetName("Sheen");
    sheen->Strength = 0.3f;
    sheen->UseOffset = true;
    eyes->AddChannel(sheen);
    m.Materials->AddItem(eyes);
    return s;
}

// Every key a channel block carries.
void ExpectSameChannel(TQORMaterialChannel* a, TQORMaterialChannel* b)
{
    // A fatal assertion leaves only this helper; the calling test goes on with the next channel.
    // TextureIndex is not compared here, because it depends on the project's map list; the round
    // trip test checks it separately.
    ASSERT_NE(b, nullptr);
    SCOPED_TRACE(a->GetName());
    EXPECT_STREQ(a->GetName(), b->GetName());
    EXPECT_EQ(a->MapFileName, b->MapFileName);
    // Exact equality of floats is intended: the text must carry enough digits for a value such as
    // 0.3f to read back as the same float.
    EXPECT_EQ(a->Strength, b->Strength);
    EXPECT_EQ(a->Offset, b->Offset);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(a->Color[c], b->Color[c]);
    EXPECT_EQ(a->UseStrength, b->UseStrength);
    EXPECT_EQ(a->UseOffset, b->UseOffset);
}

// Checks the block in two ways: field by field against the mesh that was written, then by writing
// the loaded mesh again and comparing texts. The second way also catches keys that the field
// checks do not name.
TEST_F(MeshIoFixture, MeshBlockRoundTripsAndRewritesIdentically)
{
    Sample s = MakeSample();
    TKSN_Mesh& a = *s.mesh;
    const std::string first = Write(a);

    TKSN_Mesh b(nullptr);
    FILE* file = FileWith(first);
    EXPECT_TRUE(b.LoadFromStream_Text(file));
    std::fclose(file);
    EXPECT_TRUE(Boxes.Boxes.empty());

    // Fatal on purpose: the memory comparisons and loops below index both meshes by these numbers
    // and would run past the arrays of a mesh loaded too small.
    ASSERT_EQ(b.vertexCount, 6);
    ASSERT_EQ(b.tVertexCount, 5);
    ASSERT_EQ(b.polygonCount, 3);
    // Compares bytes, 12 for each position (three floats) and 8 for each texture vertex (two
    // floats), so even a change in the last bit of a value fails.
    EXPECT_EQ(std::memcmp(a.baseVertices, b.baseVertices, 6 * 12), 0);
    EXPECT_EQ(std::memcmp(a.tVertices, b.tVertices, 5 * 8), 0);
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const TQORPolygon &x = a.Polygons[p], &y = b.Polygons[p];
        EXPECT_EQ(x.Material, y.Material);
        EXPECT_EQ(x.Group, y.Group);
        EXPECT_EQ(x.LayerFlags, y.LayerFlags);
        ASSERT_EQ(x.Count, y.Count);
        for (int k = 0; k < x.Count; ++k) {
            EXPECT_EQ(x.Points[k].V, y.Points[k].V);
            EXPECT_EQ(x.Points[k].VT, y.Points[k].VT);
        }
    }
    EXPECT_TRUE(b.Welded);
    for (int v = 0; v < 6; ++v) EXPECT_EQ(b.VertexInfo[v].WeldMaster, a.VertexInfo[v].WeldMaster);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.Transform_Pos[i], a.Transform_Pos[i]);
        EXPECT_EQ(b.Transform_Scale[i], a.Transform_Scale[i]);
    }
    for (int i = 0; i < 16; ++i) EXPECT_EQ(b.RotationMatrix[i], a.RotationMatrix[i]);
    EXPECT_EQ(b.symmetryAxis, 2);
    EXPECT_EQ(b.symmetryOffset, 0.25f);
    EXPECT_TRUE(b.SubDsSmoothed);
    EXPECT_FALSE(b.SubDDynamic);
    EXPECT_EQ(b.TargetMaxSubDPolygonCount, 12345);
    EXPECT_TRUE(b.ForceColorTextureDisplay);
    EXPECT_TRUE(b.ReferenceObject);
    EXPECT_EQ(b.symmetryPrecision, 8.0f);

    // GetMorphList hands out a list that the caller has to delete, hence the unique_ptr. The
    // morphs in it still belong to the mesh.
    std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphsA(a.GetMorphList()), morphsB(b.GetMorphList());
    // MakeSample does not create a "Default Morph" by name; it comes with the mesh, and the loaded
    // mesh must have it with the same contents.
    for (const char* name : {"Default Morph", "Smile", "Frown"}) {
        SCOPED_TRACE(name);
        TKSN_Morph* x = FindByName(morphsA.get(), name);
        TKSN_Morph* y = FindByName(morphsB.get(), name);
        ASSERT_NE(y, nullptr);
        EXPECT_STREQ(x->GetGroupPath(), y->GetGroupPath());
        EXPECT_EQ(x->Strength, y->Strength);
        ASSERT_EQ(y->GetVCount(), 6);
        for (int v = 0; v < 6; ++v)
            for (int i = 0; i < 3; ++i) EXPECT_EQ(x->GetVertex(v)[i], y->GetVertex(v)[i]);
    }
    // These two are reached through their own pointers and are not among the names looked up
    // above, so their presence after a load is checked directly.
    ASSERT_NE(b.BaseVerticesMorph, nullptr);
    ASSERT_NE(b.TempMorph, nullptr);

    std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> selA(a.GetSelectionList()), selB(b.GetSelectionList());
    ASSERT_EQ(selB->Count(), 2);
    for (const char* name : {"Left", "Faces"}) {
        SCOPED_TRACE(name);
        TKSN_Selection* x = FindByName(selA.get(), name);
        TKSN_Selection* y = FindByName(selB.get(), name);
        ASSERT_NE(y, nullptr);
        EXPECT_EQ(x->GetSelectionType(), y->GetSelectionType());
        ASSERT_EQ(x->GetVCount(), y->GetVCount());
        for (int i = 0; i < x->GetVCount(); ++i) EXPECT_EQ(x->GetVSelect(i), y->GetVSelect(i));
    }

    ASSERT_EQ(b.Groups2->GetItemCount(), 2);
    EXPECT_STREQ(b.Groups2->GetItemAs(0)->GetName(), "Head");
    EXPECT_STREQ(b.Groups2->GetItemAs(1)->GetName(), "Body");
    EXPECT_EQ(b.Groups2->GetItemAs(1)->Index, 1);

    ASSERT_EQ(b.Materials->GetItemCount(), 2);
    for (int i = 0; i < 2; ++i) {
        TQORMaterial* x = KSN_MaterialFromThingy(a.Materials->GetItem(i));
        TQORMaterial* y = KSN_MaterialFromThingy(b.Materials->GetItem(i));
        ASSERT_NE(y, nullptr);
        EXPECT_STREQ(x->GetName(), y->GetName());
        ASSERT_EQ(x->ArbChannels.Count(), y->ArbChannels.Count());
        // Channels are paired by position, so their order must survive the file as well as their
        // values.
        for (int c = 0; c < x->ArbChannels.Count(); ++c) ExpectSameChannel(x->ArbChannels[c], y->ArbChannels[c]);
    }
    TQORMaterial* skin = KSN_MaterialFromThingy(b.Materials->GetItem(0));
    // The value 1 is the slot of the sample's map source in the project list, whose slot 0 is
    // null.
    EXPECT_EQ(skin->GetChannelFromName("Color")->TextureIndex, 1);   // bound again by the project later
    // The sample does not set MinStrength, so the expected -1 has to come from the fixed
    // properties of the "Bump" channel and not from a value given in this test.
    EXPECT_EQ(skin->GetChannelFromName("Bump")->MinStrength, -1.0f);
    // ColorChannel is a second way to the same object. After a load it must point at the channel
    // that was filled from the file.
    EXPECT_EQ(skin->ColorChannel, skin->GetChannelFromName("Color"));

    // Writing the read mesh again, once the project has bound the channel to
    // its map as after a load, gives the same text but for object IDs.
    skin->GetChannelFromName("Color")->SetMapID(int(s.binding->GetID()));
    const std::string second = Write(b);
    EXPECT_EQ(WithoutIDs(first), WithoutIDs(second));
    // Equal texts alone would also pass if both had lost the map, so the first one is checked for
    // the real index.
    EXPECT_NE(first.find("\tTextureIndex\t1\n"), std::string::npos);
}

TEST_F(MeshIoFixture, MeshBlockLinesFollowTheFileLayout)
{
    Sample s = MakeSample();
    const std::string text = Write(*s.mesh);
    // Key lines in the order written, one tab deep inside the block.
    const char* keys[] = {"ForceColorTextureDisplay\t1", "ReferenceObject\t1",
                          "Transform_Pos\t1.50000000 0.00000000 0.00000000",
                          "Transform_Scale\t1.00000000 1.00000000 2.00000000", "Transform_RotationMatrix\t1.00000000 0.50000000 ",
                          "vcount\t6", "vtcount\t5", "pcount\t3", "SymmetryAxis\t2", "SymmetryOffset\t0.25000000",
                          "SymmetryPrecision\t8.00000000", "mcount\t2", "SubDsEnabled\t1", "SubDDynamic\t0", "SubDsSmoothed\t1",
                          "TargetMaxSubDPolygonCount\t12345", "MapsEdited\t0", "Welded\t1", "weldmap\t", "vertices\t",
                          "tvertices\t", "polygons\t", "PolygonLayerFlags\t", "material\t", "polygroup\t", "morphs\t",
                          "selections\t"};
    // rfind with position 0 can only match at the very start, so a result of 0 means that the text
    // begins with this header.
    ASSERT_EQ(text.rfind("mesh\t\n{\n", 0), 0u);
    size_t at = 0;
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        // Each search starts where the previous key was found, so a key written too early is not
        // found and the order is tested too. The line end plus a single tab before the key
        // excludes keys of nested blocks, which have more tabs.
        const size_t found = text.find(std::string("\n\t") + key, at);
        ASSERT_NE(found, std::string::npos);
        at = found;
    }
    // The rotation line ends in a blank; an unwelded, empty mesh writes no arrays.
    EXPECT_NE(text.find("0.00000000 1.00000000 \n"), std::string::npos);
    EXPECT_EQ(text.find("CanDrawSelection"), std::string::npos);

    TKSN_Mesh empty(nullptr);
    // With all counts at zero there is nothing to put in an array, and the settings are untouched,
    // so the keys listed below must be absent altogether.
    empty.Create(0, 0, 0, 0);
    const std::string bare = Write(empty);
    // Nor the lines of a setting at its new mesh's value.
    for (const char* key : {"weldmap", "vertices", "tvertices", "polygons", "PolygonLayerFlags", "ForceColor",
                            "ReferenceObject", "SymmetryPrecision"})
        EXPECT_EQ(bare.find(key), std::string::npos) << key;
}

// Fixes the blob's layout: a head of three 16-bit values, an optional 32-bit layer mask, then two
// 32-bit indices for each corner. A quad thus takes 6 + 4 * 8 = 38 bytes, or 42 with the mask.
TEST(MeshIoBlob, QuadHasTheCompactLayoutInBothForms)
{
    TQORPolygon quad;
    quad.Init();
    quad.SetCount(4);
    for (int k = 0; k < 4; ++k) quad.Points[k] = {k, k == 3 ? -1 : k};
    quad.Material = 2;
    quad.Group = -1;
    // Four different bytes, so the order in which the mask is stored can be seen: lowest byte
    // first, as 04 03 02 01.
    quad.LayerFlags = 0x01020304u;

    const unsigned char expected[] = {0x02, 0x00, 0xFF, 0xFF, 0x04, 0x00,                          // material, group, count
                                      0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,              // corners 0, 1
                                      2, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}; // corners 2, 3
    unsigned long bytes = 0;
    unsigned char* blob = GetStaticPolyonArray(&quad, 1, &bytes, false);
    ASSERT_EQ(bytes, 38u);
    EXPECT_EQ(std::memcmp(blob, expected, sizeof expected), 0);
    QORfree(blob);

    blob = GetStaticPolyonArray(&quad, 1, &bytes, true);
    ASSERT_EQ(bytes, 42u);
    // With the mask, the head stays at offset 0, the mask sits at 6 and the 32 bytes of corners
    // move from offset 6 to 10, otherwise unchanged.
    EXPECT_EQ(std::memcmp(blob, expected, 6), 0);
    const unsigned char mask[] = {0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(blob + 6, mask, 4), 0);
    EXPECT_EQ(std::memcmp(blob + 10, expected + 6, 32), 0);

    TQORPolygon back[1];
    back[0].Init();
    // ConvertArrayToPolygons is not told the length of the blob, so the check must pass first. The
    // limits are the tightest that fit the quad: 4 vertices for indices up to 3, and 3 texture
    // vertices for indices up to 2; the -1 is allowed as no texture vertex.
    ASSERT_TRUE(KSN_CheckPolygonBlob(blob, bytes, 1, true, 4, 3, nullptr));
    ConvertArrayToPolygons(nullptr, back, 1, blob, true);
    EXPECT_EQ(back[0].Material, 2);
    EXPECT_EQ(back[0].Group, -1);
    EXPECT_EQ(back[0].LayerFlags, 0x01020304u);
    ASSERT_EQ(back[0].Count, 4);
    EXPECT_EQ(back[0].Points[3].V, 3);
    EXPECT_EQ(back[0].Points[3].VT, -1);
    QORfree(blob);
    // The corners are released by hand here, both those made by the conversion and those from
    // SetCount.
    back[0].DestroyPoints();
    quad.DestroyPoints();

    // A polygon without corners still takes its 6-byte head, so it keeps its place in the array.
    TQORPolygon none[1];
    none[0].Init();
    bytes = 0;
    blob = GetStaticPolyonArray(none, 1, &bytes, false);
    EXPECT_EQ(bytes, 6u);
    QORfree(blob);
    // The 7 is a marker: for no polygons the function returns null and leaves the size as it was,
    // so a caller cannot rely on it being set to zero.
    bytes = 7;
    EXPECT_EQ(GetStaticPolyonArray(none, 0, &bytes, false), nullptr);
    EXPECT_EQ(bytes, 7u);
}

// A mesh block with three vertices, two texture vertices, one polygon and
// the given polygon array; a polygroup block and a sentinel line follow.
std::string HandMadeBlock(const std::vector<unsigned char>& polygons, const char* key = "polygons")
{
    // Written by hand because the save would not produce broken arrays. The block promises two
    // texture vertices without holding them, which a loader has to accept. The group and the
    // sentinel show later whether reading went on after a bad array and stopped at the end of the
    // block.
    FILE* file = std::tmpfile();
    std::fputs("mesh\t\n{\n\tvcount\t3\n\tvtcount\t2\n\tpcount\t1\n", file);
    const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The indent is shared state that the array writer uses. One level puts the arrays inside the
    // block with a closing brace one tab deep; it goes back to 0 so that later writers are not
    // shifted.
    TextFileIndent = 1;
    SaveBinaryDataToTextFile(file, vertices, sizeof vertices, "vertices");
    SaveBinaryDataToTextFile(file, polygons.data(), int(polygons.size()), key);
    TextFileIndent = 0;
    std::fputs("\tpolygroup\t\n\t{\n\t\tName\tAfter\n\t}\n}\nsentinel\n", file);
    std::string text = ReadAll(file);
    std::fclose(file);
    return text;
}

std::vector<unsigned char> Triangle(int16_t count, std::vector<int32_t> corners, bool oldForm = false)
{
    // Builds an array holding a single polygon. The count is given apart from the corners, so the
    // two can disagree on purpose; the corners are a flat run of vertex and texture vertex
    // indices, 8 bytes for each pair.
    std::vector<unsigned char> data;
    auto put = [&](const void* p, size_t n) { data.insert(data.end(), (const unsigned char*)p, (const unsigned char*)p + n); };
    if (oldForm) {
        // The older form has a head of three 32-bit values, 12 bytes in place of 6. Its first
        // value, 65535, must be read as material -1.
        const int32_t head[3] = {0xFFFF, 0, count};
        put(head, sizeof head);
    } else {
        const int16_t head[3] = {0, -1, count};
        put(head, sizeof head);
    }
    for (int32_t c : corners) put(&c, 4);
    return data;
}

TEST_F(MeshIoFixture, DamagedPolygonDataIsRefusedWholeWithAMessage)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> data;
        const char* key;
    };
    // Three corners need 24 bytes after the head; the first case has 16 and the second 32. With 3
    // vertices and 2 texture vertices, the valid indices end at 2 and 1, so a vertex 3 or a
    // texture vertex 2 is just one too high. The last case holds 12 bytes of corners where 24 are
    // needed.
    const std::vector<Case> cases = {
        {"blob shorter than its corners", Triangle(3, {0, 0, 1, 1}), "polygons"},
        {"blob longer than its polygons", Triangle(3, {0, 0, 1, 1, 2, 1, 2, 1}), "polygons"},
        {"vertex out of range", Triangle(3, {0, 0, 1, 1, 3, 1}), "polygons"},
        {"texture vertex out of range", Triangle(3, {0, 0, 1, 2, 2, 1}), "polygons"},
        {"negative corner count", Triangle(-2, {0, 0, 1, 1}), "polygons"},
        {"older array with a vertex out of range", Triangle(3, {0, 0, 1, 1, -5, 1}, true), "polygons_b"},
        {"older array cut short", Triangle(3, {0, 0, 1}, true), "polygons_b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder lives as long as the test, so without this the check for exactly one box
        // would count the boxes of earlier cases.
        Boxes.Boxes.clear();
        FILE* file = FileWith(HandMadeBlock(c.data, c.key));
        TKSN_Mesh mesh(nullptr);
        EXPECT_FALSE(mesh.LoadFromStream_Text(file));
        ASSERT_EQ(Boxes.Boxes.size(), 1u);
        EXPECT_NE(Boxes.Boxes[0].find("damaged"), std::string::npos) << Boxes.Boxes[0];
        // The vertices of this block are sound, yet they must go too: a mesh is either read
        // completely or left with all three counts at zero.
        EXPECT_EQ(mesh.vertexCount, 0);
        EXPECT_EQ(mesh.tVertexCount, 0);
        EXPECT_EQ(mesh.polygonCount, 0);
        // The rest of the block was still read, and nothing past it.
        ASSERT_EQ(mesh.Groups2->GetItemCount(), 1);
        EXPECT_STREQ(mesh.Groups2->GetItemAs(0)->GetName(), "After");
        char line[64] = {};
        // Reads on from where the loader stopped. Getting the sentinel proves that the loader
        // consumed the closing brace and nothing after it, which matters when further blocks
        // follow in the same file.
        ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
        EXPECT_STREQ(line, "sentinel\n");
        std::fclose(file);
    }

    // The same block with sound data is read, the older array's 65535 as −1.
    for (const char* key : {"polygons", "polygons_b"}) {
        SCOPED_TRACE(key);
        Boxes.Boxes.clear();
        FILE* file = FileWith(HandMadeBlock(Triangle(3, {0, 0, 1, 1, 2, -1}, std::strcmp(key, "polygons_b") == 0), key));
        TKSN_Mesh mesh(nullptr);
        EXPECT_TRUE(mesh.LoadFromStream_Text(file));
        std::fclose(file);
        EXPECT_TRUE(Boxes.Boxes.empty());
        ASSERT_EQ(mesh.polygonCount, 1);
        ASSERT_EQ(mesh.Polygons[0].Count, 3);
        EXPECT_EQ(mesh.Polygons[0].Points[2].V, 2);
        EXPECT_EQ(mesh.Polygons[0].Material, std::strcmp(key, "polygons_b") == 0 ? -1 : 0);
        // Element 3 is the x of vertex 1, which is 1 in the hand-made block, so the vertices were
        // really read and not left at zero.
        EXPECT_EQ(mesh.baseVertices[3], 1.0f);
    }
}

// A block whose counts promise vertices or polygons it does not hold is
// refused (it came in as vertices heaped at the origin, or a shape without
// polygons, which a save would then keep); one without texture vertices, or
// with nothing to hold, is read.
TEST_F(MeshIoFixture, ABlockWithoutTheArraysItsCountsPromiseIsRefused)
{
    const std::string sound = HandMadeBlock(Triangle(3, {0, 0, 1, 1, 2, 1}));
    // Cuts one array out of the sound block, from the tab before its key to the first closing
    // brace one tab deep, whose three characters are removed as well. The tabs around the key keep
    // it from matching inside a longer word. This relies on the indent used by HandMadeBlock.
    const auto without = [&](const char* key) {
        std::string text = sound;
        const size_t at = text.find(std::string("\t") + key + "\t");
        // Not a fatal check, because GoogleTest's ASSERT macros can only be used in functions that
        // return nothing, and this lambda returns a string.
        EXPECT_NE(at, std::string::npos) << key;
        const size_t end = text.find("\t}\n", at);
        return text.erase(at, end + 3 - at);
    };
    struct Case {
        const char* Name;
        std::string Text;
        const char* Says;   // null: read
    } cases[] = {
        {"sound", sound, nullptr},
        {"no vertices", without("vertices"), "its vertices are missing"},
        {"no polygons", without("polygons"), "its polygons are missing"},
        {"nothing to hold", "mesh\t\n{\n\tvcount\t0\n\tvtcount\t0\n\tpcount\t0\n}\nsentinel\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Boxes.Boxes.clear();
        FILE* file = FileWith(c.Text);
        TKSN_Mesh mesh(nullptr);
        // One expression covers both kinds of case: the load must succeed exactly when no
        // complaint is expected.
        EXPECT_EQ(mesh.LoadFromStream_Text(file), c.Says == nullptr);
        std::fclose(file);
        if (!c.Says) {
            EXPECT_TRUE(Boxes.Boxes.empty());
            continue;
        }
        ASSERT_EQ(Boxes.Boxes.size(), 1u);
        EXPECT_NE(Boxes.Boxes[0].find(c.Says), std::string::npos) << Boxes.Boxes[0];
        EXPECT_EQ(mesh.vertexCount, 0);
        EXPECT_EQ(mesh.polygonCount, 0);
    }
}

// A block that states its counts again after its data: the same numbers
// keep what was read; other numbers leave data that matches no count.
TEST_F(MeshIoFixture, CountsStatedAgainAfterTheDataKeepItOnlyWhenTheyAgree)
{
    // Again holds count lines that are put in after the arrays. Counts not stated again keep their
    // earlier values, so repeating only the vertex count is still agreement.
    const struct {
        const char* Name;
        const char* Again;
        bool Kept;
    } cases[] = {{"the same counts", "\tvcount\t3\n\tvtcount\t2\n\tpcount\t1\n", true},
                 {"only the vertex count, the same", "\tvcount\t3\n", true},
                 {"another polygon count", "\tvcount\t3\n\tvtcount\t2\n\tpcount\t2\n", false},
                 {"another vertex count", "\tvcount\t4\n\tvtcount\t2\n\tpcount\t1\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Boxes.Boxes.clear();
        std::string text = HandMadeBlock(Triangle(3, {0, 0, 1, 1, 2, 1}));
        // The group block is the first thing after the arrays, so inserting here places the
        // repeated counts behind data that has already been read.
        const size_t after = text.find("\tpolygroup");
        ASSERT_NE(after, std::string::npos);
        text.insert(after, c.Again);
        FILE* file = FileWith(text);
        TKSN_Mesh mesh(nullptr);
        EXPECT_EQ(mesh.LoadFromStream_Text(file), c.Kept);
        std::fclose(file);
        EXPECT_EQ(Boxes.Boxes.empty(), c.Kept);
        // On disagreement the counts drop to zero, neither the earlier nor the later number, since
        // the arrays in memory would fit only the earlier one.
        EXPECT_EQ(mesh.vertexCount, c.Kept ? 3 : 0);
        EXPECT_EQ(mesh.polygonCount, c.Kept ? 1 : 0);
        if (c.Kept) {
            ASSERT_EQ(mesh.Polygons[0].Count, 3);
            EXPECT_EQ(mesh.Polygons[0].Points[2].V, 2);
            EXPECT_EQ(mesh.baseVertices[3], 1.0f);
        }
    }
}

TEST_F(MeshIoFixture, WeldMapAndArraysOfTheWrongShapeAreMended)
{
    // The vertices array holds 12 bytes where four vertices need 48. In contrast to a block
    // without any such array, this one is still accepted, with the vertices left at zero.
    auto block = [](const std::vector<int32_t>& weld, const char* extra) {
        FILE* file = std::tmpfile();
        std::fputs("mesh\t\n{\n\tvcount\t4\n\tvtcount\t0\n\tpcount\t0\n\tWelded\t1\n", file);
        std::fputs(extra, file);
        SaveBinaryDataToTextFile(file, weld.data(), int(weld.size() * 4), "weldmap");
        const float wrong[3] = {9, 9, 9};
        SaveBinaryDataToTextFile(file, wrong, sizeof wrong, "vertices");
        std::fputs("}\n", file);
        std::string text = ReadAll(file);
        std::fclose(file);
        return text;
    };
    {
        SCOPED_TRACE("targets out of range or not masters fall back to the vertex itself");
        // The stored map is 0, 7, 1, 0. Target 7 is out of range, so vertex 1 becomes its own
        // master; only then is the target of vertex 2 valid. Out of range targets must therefore
        // be mended before asking whether a target is a master.
        FILE* file = FileWith(block({0, 7, 1, 0}, "\tTransform_RotationMatrix\t1 2 3\n\tSymmetryAxis\t9\n"));
        TKSN_Mesh mesh(nullptr);
        EXPECT_TRUE(mesh.LoadFromStream_Text(file));
        std::fclose(file);
        ASSERT_EQ(mesh.vertexCount, 4);
        EXPECT_TRUE(mesh.Welded);
        EXPECT_EQ(mesh.VertexInfo[0].WeldMaster, 0);
        EXPECT_EQ(mesh.VertexInfo[1].WeldMaster, 1);   // 7 does not exist
        EXPECT_EQ(mesh.VertexInfo[2].WeldMaster, 1);   // 1 is a master once 7 is dropped
        EXPECT_EQ(mesh.VertexInfo[3].WeldMaster, 0);
        EXPECT_EQ(mesh.baseVertices[0], 0.0f);         // a vertex array of the wrong length is ignored
        EXPECT_EQ(mesh.RotationMatrix[1], 0.0f);       // fewer than sixteen numbers keep the matrix
        EXPECT_EQ(mesh.symmetryAxis, 0);
    }
    {
        SCOPED_TRACE("a chain of welds is not followed");
        // The stored map is 0, 0, 1, 2. Vertex 2 points at 1, which is welded to 0, so it falls
        // back to itself. Vertex 3 points at 2, which was no master in the stored map, and falls
        // back as well, although 2 ends up as one. Masters are thus judged before these fallbacks,
        // and the result does not depend on the order of vertices.
        FILE* file = FileWith(block({0, 0, 1, 2}, ""));
        TKSN_Mesh mesh(nullptr);
        EXPECT_TRUE(mesh.LoadFromStream_Text(file));
        std::fclose(file);
        EXPECT_EQ(mesh.VertexInfo[1].WeldMaster, 0);
        EXPECT_EQ(mesh.VertexInfo[2].WeldMaster, 2);
        EXPECT_EQ(mesh.VertexInfo[3].WeldMaster, 3);
    }
}

// The working selection (the weights the selection tools leave on the
// vertices and polygons) goes with the mesh: a reopened project used to come
// back with nothing selected. Each array is written only while something of
// its kind is selected, so a mesh without a selection writes the block it
// always wrote; a damaged array selects nothing rather than anything odd.
TEST_F(MeshIoFixture, TheWorkingSelectionComesBackWithTheMesh)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<float> vertices;   // 6 weights, or empty: none selected
        std::vector<float> polygons;   // 3 weights, or empty
    } cases[] = {
        {"nothing selected", {}, {}},
        {"one vertex", {0, 0, 0, 0, 0, 1}, {}},
        {"soft vertex weights", {0.25f, 1, 0.5f, 0, 0.125f, 0.75f}, {}},
        {"polygons only", {}, {0, 0.5f, 1}},
        {"both", {1, 1, 0, 0, 0, 0}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sample for each case, so weights of the case before cannot carry over into the
        // next.
        Sample s = MakeSample();
        TKSN_Mesh& a = *s.mesh;
        for (size_t v = 0; v < c.vertices.size(); ++v) a.VertexInfo[v].Select = c.vertices[v];
        for (size_t p = 0; p < c.polygons.size(); ++p) a.Polygons[p].Select = c.polygons[p];
        const std::string text = Write(a);
        // Each comparison works in both directions: the key must be there when something of its
        // kind is selected and must be absent when nothing is.
        EXPECT_EQ(text.find("\tVertexSelection\t") != std::string::npos, !c.vertices.empty());
        EXPECT_EQ(text.find("\tPolygonSelection\t") != std::string::npos, !c.polygons.empty());
        // The order of the neighbouring keys must hold in every case, with or without the
        // selection arrays.
        EXPECT_LT(text.find("\tPolygonLayerFlags\t"), text.find("\tmaterial\t"));

        TKSN_Mesh b(nullptr);
        FILE* file = FileWith(text);
        EXPECT_TRUE(b.LoadFromStream_Text(file));
        std::fclose(file);
        ASSERT_EQ(b.vertexCount, 6);
        ASSERT_EQ(b.polygonCount, 3);
        for (int v = 0; v < 6; ++v) EXPECT_EQ(b.VertexInfo[v].Select, a.VertexInfo[v].Select) << "vertex " << v;
        for (int p = 0; p < 3; ++p) EXPECT_EQ(b.Polygons[p].Select, a.Polygons[p].Select) << "polygon " << p;
    }

    // Hand-made arrays: weights that are no weights, and arrays of the wrong length.
    auto block = [](const std::vector<float>& vertices, const std::vector<float>& polygons) {
        FILE* file = std::tmpfile();
        std::fputs("mesh\t\n{\n\tvcount\t4\n\tvtcount\t0\n\tpcount\t0\n", file);
        // Twelve zeros for four vertices. Without this array the whole mesh would be refused for
        // its count, and the weights would not be tested at all.
        const float positions[12] = {};
        SaveBinaryDataToTextFile(file, positions, sizeof positions, "vertices");
        SaveBinaryDataToTextFile(file, vertices.data(), int(vertices.size() * 4), "VertexSelection");
        SaveBinaryDataToTextFile(file, polygons.data(), int(polygons.size() * 4), "PolygonSelection");
        std::fputs("}\n", file);
        std::string text = ReadAll(file);
        std::fclose(file);
        return text;
    };
    // In the first case 2 is held to 1, -1 to 0, the NaN becomes 0 and 0.5 stays. NaN needs its
    // own care, since comparisons with it are false and a plain clamp can let it through. An array
    // of the wrong length is dropped whole, even when it is too long.
    const struct {
        const char* name;
        std::vector<float> stored, expected;
    } damaged[] = {
        {"held to 0..1, what is no number selects nothing", {2.0f, -1.0f, nan, 0.5f}, {1, 0, 0, 0.5f}},
        {"one weight short", {1, 1, 1}, {0, 0, 0, 0}},
        {"one weight too many", {1, 1, 1, 1, 1}, {0, 0, 0, 0}},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        // The block states no polygons, so its one polygon weight is itself an array of the wrong
        // length and has to be passed over.
        FILE* file = FileWith(block(d.stored, {1.0f}));
        TKSN_Mesh mesh(nullptr);
        EXPECT_TRUE(mesh.LoadFromStream_Text(file));
        std::fclose(file);
        ASSERT_EQ(mesh.vertexCount, 4);
        for (int v = 0; v < 4; ++v) EXPECT_EQ(mesh.VertexInfo[v].Select, d.expected[size_t(v)]) << "vertex " << v;
        // Bad weights are no reason to refuse the mesh or to stop the user with a box.
        EXPECT_TRUE(Boxes.Boxes.empty());
    }
}

// Replaces the first "key\t<old>" line at or after the line that holds `after`.
std::string WithCount(std::string text, const std::string& after, const std::string& key, const std::string& value)
{
    // An empty `after` searches from the start and so finds the mesh's own count. Naming an item,
    // such as "morph\tSmile", moves the start past it and changes the count inside that item.
    const size_t from = after.empty() ? 0 : text.find(after);
    EXPECT_NE(from, std::string::npos) << after;
    const size_t at = text.find("\t" + key + "\t", from);
    EXPECT_NE(at, std::string::npos) << key;
    // The value begins after the key and the two tabs around it, hence the 2. It is replaced up to
    // the line end, so the new value may have any length.
    const size_t valueAt = at + key.size() + 2;
    text.replace(valueAt, text.find('\n', valueAt) - valueAt, value);
    return text;
}

// The message panel's warnings during one test.
std::vector<std::string> PanelWarnings;

// Collects the panel's warnings for as long as it is in scope. The handler captures nothing, so it
// can only write to the namespace's list; this is why the list is emptied on creation. Each text
// is copied into a string, so the buffer passed in need not outlive the call.
struct TWarningRecorder {
    TWarningRecorder()
    {
        PanelWarnings.clear();
        OS.AssignOnWarningMessage([](char* text) { PanelWarnings.push_back(text); });
    }
    // Unhooks the handler, so that warnings from later tests do not end up in the list.
    ~TWarningRecorder() { OS.AssignOnWarningMessage(nullptr); }
};

// Values that are not finite numbers, from a damaged disk or a hand edit: a
// NaN position or scale would take the object out of sight, and every tool
// with it. Coordinates become 0, the transform's fields and the symmetry
// plane keep their defaults, a matrix with one such value stays as it was,
// and one warning says how many there were. A sound block says nothing.
TEST_F(MeshIoFixture, ValuesThatAreNotFiniteNumbersAreReplacedWithOneWarning)
{
    TWarningRecorder warnings;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto block = [](const std::vector<float>& vertices, const std::vector<float>& uvs, const char* lines) {
        FILE* file = std::tmpfile();
        std::fputs("mesh\t\n{\n\tvcount\t2\n\tvtcount\t1\n\tpcount\t0\n", file);
        std::fputs(lines, file);
        TextFileIndent = 1;
        SaveBinaryDataToTextFile(file, vertices.data(), int(vertices.size() * 4), "vertices");
        SaveBinaryDataToTextFile(file, uvs.data(), int(uvs.size() * 4), "tvertices");
        TextFileIndent = 0;
        std::fputs("}\n", file);
        std::string text = ReadAll(file);
        std::fclose(file);
        return text;
    };
    {
        SCOPED_TRACE("damaged");
        // Seven bad values in all: two in the vertices, one in the texture vertices, and one each
        // in position, scale, symmetry offset and matrix. The single warning must state this sum,
        // so each kind of value has to add to the same count.
        FILE* file = FileWith(block({1, nan, 3, -inf, 5, 6}, {inf, 0.5f},
                                    "\tTransform_Pos\t1 nan 3\n\tTransform_Scale\tinf 2 2\n\tSymmetryOffset\tnan\n"
                                    "\tTransform_RotationMatrix\t2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 nan\n"));
        TKSN_Mesh mesh(nullptr);
        EXPECT_TRUE(mesh.LoadFromStream_Text(file));
        std::fclose(file);
        ASSERT_EQ(mesh.vertexCount, 2);
        EXPECT_EQ(std::vector<float>(mesh.baseVertices, mesh.baseVertices + 6), (std::vector<float>{1, 0, 3, 0, 5, 6}));
        EXPECT_EQ(mesh.tVertices[0], 0.0f);
        EXPECT_EQ(mesh.tVertices[1], 0.5f);
        EXPECT_EQ(std::vector<float>(mesh.Transform_Pos, mesh.Transform_Pos + 3), (std::vector<float>{1, 0, 3}));
        // Only the bad component falls back, and to the default of its field: 1 for a scale, where
        // 0 would flatten the object. The two good values of 2 are kept.
        EXPECT_EQ(std::vector<float>(mesh.Transform_Scale, mesh.Transform_Scale + 3), (std::vector<float>{1, 2, 2}));
        EXPECT_EQ(mesh.symmetryOffset, 0.0f);
        // The other fifteen numbers of the stored matrix are finite, with 2 on the diagonal, but a
        // matrix is taken whole or not at all. The 1 shows that none of them got through.
        EXPECT_EQ(mesh.RotationMatrix[0], 1.0f) << "the matrix keeps what it had";
        ASSERT_EQ(PanelWarnings.size(), 1u);
        EXPECT_NE(PanelWarnings[0].find("holds 7 values that are not finite numbers"), std::string::npos)
            << PanelWarnings[0];
    }
    {
        SCOPED_TRACE("sound");
        // The recorder spans both parts of this test, so the warning of the first part has to be
        // removed before the second expects silence.
        PanelWarnings.clear();
        FILE* file = FileWith(block({1, 2, 3, 4, 5, 6}, {0.25f, 0.5f}, "\tTransform_Pos\t1 2 3\n"));
        TKSN_Mesh mesh(nullptr);
        EXPECT_TRUE(mesh.LoadFromStream_Text(file));
        std::fclose(file);
        EXPECT_EQ(mesh.baseVertices[1], 2.0f);
        EXPECT_EQ(mesh.Transform_Pos[1], 2.0f);
        EXPECT_TRUE(PanelWarnings.empty());
    }
}

TEST_F(MeshIoFixture, CountsTheFileCannotBackAreRefusedBeforeAnythingIsAllocated)
{
    TWarningRecorder warnings;
    TTempFolder folder("ksn_counts_");
    ASSERT_TRUE(folder.IsOpen());
    Sample s = MakeSample();
    const std::string sound = Write(*s.mesh);
    // Damage to the mesh's own counts refuses the mesh with a box, while damage inside a morph or
    // selection empties just that item and gives a panel warning.
    enum class TOutcome { MeshRefused, ItemEmptied };
    struct Case {
        const char* label;
        std::string text;
        TOutcome outcome;
    };
    // 2000000000 still fits a 32-bit int, but at 12 bytes a vertex it would ask for 24 GB, so the
    // count has to be compared with the data at hand. 99999999999 does not even fit the int. The
    // morph with 5 vertices is plausible in itself and is only wrong because the mesh has 6.
    const Case cases[] = {
        {"vertices in the billions", WithCount(sound, "", "vcount", "2000000000"), TOutcome::MeshRefused},
        {"polygons in the billions", WithCount(sound, "", "pcount", "1500000000"), TOutcome::MeshRefused},
        {"texture vertices past int", WithCount(sound, "", "vtcount", "99999999999"), TOutcome::MeshRefused},
        {"negative vertex count", WithCount(sound, "", "vcount", "-4"), TOutcome::MeshRefused},
        {"negative polygon count", WithCount(sound, "", "pcount", "-1"), TOutcome::MeshRefused},
        {"a morph of two billion vertices", WithCount(sound, "morph\tSmile", "vcount", "2000000000"),
         TOutcome::ItemEmptied},
        {"a morph of another mesh", WithCount(sound, "morph\tFrown", "vcount", "5"), TOutcome::ItemEmptied},
        {"a selection of two billion items", WithCount(sound, "selection\tLeft", "vcount", "2000000000"),
         TOutcome::ItemEmptied},
        {"a negative selection count", WithCount(sound, "selection\tFaces", "vcount", "-3"), TOutcome::ItemEmptied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Boxes.Boxes.clear();
        PanelWarnings.clear();
        TOpenFile file(folder.Write("mesh.txt", c.text), "rb");
        ASSERT_NE(file.f, nullptr);
        std::string keyLine;
        // Here the "mesh" line is consumed before the load, whereas other tests pass the stream
        // with that line still ahead. The loader has to accept both.
        ASSERT_TRUE(QORReadTextLine(file.f, keyLine));
        TKSN_Mesh mesh(nullptr);
        const bool loaded = mesh.LoadFromStream_Text(file.f);
        // One message, and never an internal one.
        std::vector<std::string> messages = Boxes.Boxes;
        messages.insert(messages.end(), PanelWarnings.begin(), PanelWarnings.end());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("damaged"), std::string::npos) << messages[0];
        EXPECT_EQ(messages[0].find("GetVNCount"), std::string::npos);
        EXPECT_EQ(Boxes.Boxes.size(), c.outcome == TOutcome::MeshRefused ? 1u : 0u) << "a mesh refused is an error box";
        if (c.outcome == TOutcome::MeshRefused) {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(mesh.vertexCount, 0);
            EXPECT_EQ(mesh.polygonCount, 0);
            continue;
        }
        // The mesh itself is sound; the damaged item is there, empty, at the mesh's size.
        EXPECT_TRUE(loaded);
        ASSERT_EQ(mesh.vertexCount, 6);
        std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(mesh.GetMorphList());
        for (TKSN_Morph* morph : *morphs) {
            SCOPED_TRACE(morph->GetName());
            EXPECT_EQ(morph->GetVCount(), 6);
        }
        std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> selections(mesh.GetSelectionList());
        for (TKSN_Selection* selection : *selections) {
            SCOPED_TRACE(selection->GetName());
            // An emptied selection takes the size that fits its type, 3 for polygons and 6 for
            // vertices, so code that runs over the mesh can index it as usual.
            const int expected = selection->GetSelectionType() == eSelectionType_Polygon ? 3 : 6;
            ASSERT_EQ(selection->GetVCount(), expected);
        }
        // The labels steer these checks: "morph", "another" and "negative" decide which item is
        // looked at. Rewording a label can make the test look at an undamaged item.
        if (std::strstr(c.label, "morph")) {
            TKSN_Morph* damaged = FindByName(morphs.get(), std::strstr(c.label, "another") ? "Frown" : "Smile");
            ASSERT_NE(damaged, nullptr);
            // "Smile" moves only y and "Frown" only x, so the sum covers whichever of the two was
            // damaged.
            for (int v = 0; v < 6; ++v) EXPECT_EQ(damaged->GetVertex(v)[0] + damaged->GetVertex(v)[1], 0.0f);
        } else {
            TKSN_Selection* damaged = FindByName(selections.get(), std::strstr(c.label, "negative") ? "Faces" : "Left");
            ASSERT_NE(damaged, nullptr);
            for (int i = 0; i < damaged->GetVCount(); ++i) EXPECT_EQ(damaged->GetVSelect(i), 0.0f);
        }
    }
}

TEST_F(MeshIoFixture, StandaloneBlocksWithHugeCountsAndNoDataLoadEmpty)
{
    TWarningRecorder warnings;
    TTempFolder folder("ksn_counts_");
    ASSERT_TRUE(folder.IsOpen());
    struct Case {
        const char* label;
        std::string text;
        bool morph;
    };
    // No mesh is at hand to compare the count with, so the item's own data has to back it. The
    // compressed cases also promise two records through DeltaCount and hold none.
    const Case cases[] = {
        {"expanded morph", "morph\tM\n{\n\tvcount\t2000000000\n\tCompressed\t0\n}\n", true},
        {"compressed morph without records", "morph\tM\n{\n\tvcount\t2000000000\n\tDeltaCount\t2\n\tCompressed\t1\n}\n", true},
        {"expanded selection", "selection\tS\n{\n\tvcount\t2000000000\n\tCompressed\t0\n}\n", false},
        {"compressed selection without pairs",
         "selection\tS\n{\n\tvcount\t2000000000\n\tDeltaCount\t2\n\tCompressed\t1\n}\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Boxes.Boxes.clear();
        PanelWarnings.clear();
        TOpenFile file(folder.Write("item.txt", c.text), "rb");
        ASSERT_NE(file.f, nullptr);
        // Starts at -1, so the expected 0 can only come from the loaded item.
        int count = -1;
        if (c.morph) {
            TKSN_Morph morph(0, 0);
            morph.LoadFromStream_Text(file.f);
            count = morph.GetVCount();
        } else {
            TKSN_Selection selection(0, 0);
            selection.LoadFromStream_Text(file.f);
            count = selection.GetVCount();
        }
        EXPECT_EQ(count, 0);
        EXPECT_TRUE(Boxes.Boxes.empty());
        ASSERT_EQ(PanelWarnings.size(), 1u);
        EXPECT_NE(PanelWarnings[0].find("damaged"), std::string::npos) << PanelWarnings[0];
    }
}

TEST_F(MeshIoFixture, ChannelBlocksKeepTheirFixedPropertiesAndOldNames)
{
    // The first channel uses the old name "Diffuse" and a full Windows path. The other two give
    // nothing but their names, so whatever they have beyond that comes from the loader and the
    // channel's fixed properties.
    const char* text =
        "material\t\n{\n\tName\tOld\n"
        "\tchannel\tDiffuse\n\t{\n\t\tName\tDiffuse\n\t\tMapFileName\tC:\\maps\\skin.png\n"
        "\t\tStrength\t0.25\n\t\tColor\t0.1 0.2 0.3\n\t\tTextureIndex\t4\n\t}\n"
        "\tchannel\tRough\n\t{\n\t\tName\tRough\n\t}\n"
        "\tchannel\tDisplacement\n\t{\n\t\tName\tDisplacement\n\t}\n"
        "}\n";
    FILE* file = FileWith(text);
    TKSN_Material material;
    material.LoadFromStream_Text(file);
    std::fclose(file);
    EXPECT_STREQ(material.GetName(), "Old");
    // Reading "Diffuse" as a channel of its own beside "Color" would raise this number.
    EXPECT_EQ(material.ArbChannels.Count(), 8);
    TQORMaterialChannel* color = material.GetChannelFromName("Color");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(material.GetChannelFromName("Diffuse"), nullptr);
    // Only the file name is kept; the folder part of the stored path is dropped, backslashes
    // included.
    EXPECT_EQ(color->MapFileName, "skin.png");
    EXPECT_EQ(color->Strength, 0.25f);
    EXPECT_EQ(color->Color[2], 0.3f);
    EXPECT_EQ(color->TextureIndex, 4);
    EXPECT_TRUE(color->Listed);
    TQORMaterialChannel* rough = material.GetChannelFromName("Rough");
    ASSERT_NE(rough, nullptr);
    // A channel name that is not known is kept, so its block is not lost, but it is marked as
    // unsupported and left out of the listed ones.
    EXPECT_FALSE(rough->Listed);
    EXPECT_TRUE(rough->Unsupported);
    TQORMaterialChannel* displacement = material.GetChannelFromName("Displacement");
    // The block gives no offset, so 0.5 is the fixed value of this channel and must not be
    // overwritten by a general default.
    EXPECT_EQ(displacement->Offset, 0.5f);
    EXPECT_EQ(displacement->MinStrength, -1.0f);
    EXPECT_FALSE(displacement->UseColor);
}

// Materials and polygon groups named as figure OBJ files name them (':'
// parts, taken literally by the OBJ reader) keep their names through the
// mesh block: written as they are, read back as written, written again the
// same. Names that older files hold with '_' in those places read back as
// they are; a line end inside a name cannot break the block.
TEST_F(MeshIoFixture, MaterialAndGroupNamesComeBackAsTheyWere)
{
    struct Case {
        const char* given;   // as the OBJ reader stores it
        const char* back;    // as it reads back
    };
    // The percent signs here and in the materials would be misread if a name were ever used as a
    // format string. The line end in "two\nlines" is the one character expected to vanish.
    const Case groups[] = {{"left:arm", "left:arm"}, {"head:1", "head:1"}, {"left_arm", "left_arm"},
                           {"C:\\maps/arm 50%", "C:\\maps/arm 50%"}, {"two\nlines", "twolines"},
                           {"Last", "Last"}};
    const Case materials[] = {{"skin:face", "skin:face"}, {"skin_face", "skin_face"}, {"eye:l%s", "eye:l%s"}};

    TKSN_Mesh a(nullptr);
    a.Create(3, 0, 3, 1);
    for (const Case& c : groups) {
        auto* group = new TQORGroup2;
        // Calls the base class version by name, so the text is stored as given and any SetName of
        // the group class itself is bypassed. The "%s" keeps a percent sign in the name from being
        // taken as a format.
        group->TQORThingy::SetName("%s", c.given);
        group->Index = a.Groups2->GetItemCount();
        a.Groups2->AddItem(group);
    }
    for (const Case& c : materials) {
        TQORMaterial* material = KSN_NewMaterial(nullptr);
        material->TQORThingy::SetName("%s", c.given);
        a.Materials->AddItem(material);
    }
    const std::string first = Write(a);
    EXPECT_NE(first.find("\t\tName\tleft:arm\n"), std::string::npos) << first;
    EXPECT_NE(first.find("\t\tName\tskin:face\n"), std::string::npos) << first;

    TKSN_Mesh b(nullptr);
    FILE* file = FileWith(first);
    EXPECT_TRUE(b.LoadFromStream_Text(file));
    std::fclose(file);
    ASSERT_EQ(b.Groups2->GetItemCount(), int(std::size(groups)));
    for (int i = 0; i < int(std::size(groups)); ++i) {
        EXPECT_STREQ(b.Groups2->GetItemAs(i)->GetName(), groups[i].back) << groups[i].given;
        EXPECT_EQ(b.Groups2->GetItemAs(i)->Index, i);
    }
    ASSERT_EQ(b.Materials->GetItemCount(), int(std::size(materials)));
    for (int i = 0; i < int(std::size(materials)); ++i) {
        TQORMaterial* material = KSN_MaterialFromThingy(b.Materials->GetItem(i));
        ASSERT_NE(material, nullptr);
        EXPECT_STREQ(material->GetName(), materials[i].back) << materials[i].given;
    }
    EXPECT_NE(b.FindMaterial("skin:face"), nullptr);
    // The line end is dropped on writing, not on reading: the name is "twolines" in the loaded
    // mesh, and both texts are still equal.
    EXPECT_EQ(WithoutIDs(Write(b)), WithoutIDs(first));

    // A block as older files hold it: the names were written with '_'.
    const char* old = "mesh\t\n{\n\tmaterial\t\n\t{\n\t\tName\tskin_face\n\t}\n"
                      "\tpolygroup\t\n\t{\n\t\tName\tleft_arm\n\t}\n}\n";
    TKSN_Mesh c(nullptr);
    file = FileWith(old);
    EXPECT_TRUE(c.LoadFromStream_Text(file));
    std::fclose(file);
    ASSERT_EQ(c.Groups2->GetItemCount(), 1);
    EXPECT_STREQ(c.Groups2->GetItemAs(0)->GetName(), "left_arm");
    ASSERT_EQ(c.Materials->GetItemCount(), 1);
    EXPECT_STREQ(KSN_MaterialFromThingy(c.Materials->GetItem(0))->GetName(), "skin_face");
}

TEST_F(MeshIoFixture, LegacyBinaryMeshIsNoLongerRead)
{
    FILE* file = std::tmpfile();
    // The content does not matter: the binary form has to be refused with a message and a false
    // result, whatever the bytes are.
    const std::vector<unsigned char> body(261, 0);
    std::fwrite(body.data(), 1, body.size(), file);
    std::rewind(file);
    TKSN_Mesh mesh(nullptr);
    EXPECT_FALSE(mesh.LoadFromStream(file));
    std::fclose(file);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0], "TKSN_Mesh::LoadFromStream() no longer supported");
}

TEST_F(MeshIoFixture, TextureBrushImageWritesItsNameAndFileNameOnly)
{
    TKSN_TextureBrushImage image;
    image.SetName("Brush 1");
    EXPECT_EQ(image.chunkType, 76);
    EXPECT_EQ(image.aspect, 0.0f);
    FILE* file = std::tmpfile();
    // Both binary calls must report false without moving the stream; the position of 0 afterwards
    // shows that nothing was written or read.
    EXPECT_FALSE(image.SaveToStream(file));
    EXPECT_FALSE(image.LoadFromStream(file));
    EXPECT_EQ(std::ftell(file), 0L);
    EXPECT_TRUE(image.SaveToStream_Text(file, true));
    const std::string text = ReadAll(file);
    std::fclose(file);
    EXPECT_EQ(text.rfind("texture\tBrush 1\n{\n", 0), 0u);
    // The key in the file is literally "FileName.c_str()", and it is followed by an empty value as
    // long as no file name is set. The test fixes this spelling, so the key cannot be renamed
    // unnoticed.
    EXPECT_NE(text.find("\n\tFileName.c_str()\t\n}\n"), std::string::npos);

    TKSN_ModelerParameterDescription description;
    EXPECT_STREQ(description.GetName(), "Modeler Parameter Description");
    EXPECT_EQ(description.meshID, 0u);
    EXPECT_EQ(description.parameter, -1);
    TKSN_Mesh mesh(nullptr);
    // The axis is set before Init, which takes it from the mesh along with the mesh's ID. The
    // description stores the ID, not a pointer to the mesh.
    mesh.symmetryAxis = 1;
    description.Init(&mesh, nullptr, 7);
    EXPECT_EQ(description.meshID, mesh.GetID());
    EXPECT_EQ(description.parameter, 7);
    EXPECT_EQ(description.symmetryAxis, 1);
}

}  // namespace MeshIoTest
