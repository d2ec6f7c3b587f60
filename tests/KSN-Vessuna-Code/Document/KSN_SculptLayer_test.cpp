// Sculpt layers: the layer's names and block, the vertex-map body and its
// length check, the mesh block's sculpt-layer hooks, resolving shown layers
// onto a mesh's highest sub-division level, and undoing a stroke's state.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_Project_AppSupport.h"
#include "KSN_SculptLayer.h"
#include "KSN_SculptUndo.h"
#include "KSN_SubDMesh.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORTextBlock.h"
#include "KsnTestSupport.h"

namespace fs = std::filesystem;

namespace {

// A file written by the test and read back from its start.
struct TTempFile {
    // tmpfile opens for reading and writing, and the file disappears when closed, so no test
    // leaves anything on disk.
    FILE* File = std::tmpfile();
    ~TTempFile()
    {
        if (File) std::fclose(File);
    }
    // Reads the whole file and rewinds it, so a loader can be given File straight after. The flush
    // and the rewind before reading are required: a C stream must not go from writing to reading
    // without one of them.
    std::string Text()
    {
        std::fflush(File);
        std::rewind(File);
        std::string text;
        // An int and not a char, so that EOF stays distinct from a data byte of 255.
        for (int c; (c = std::fgetc(File)) != EOF;) text.push_back(char(c));
        std::rewind(File);
        return text;
    }
    // Writes at the current position and leaves the stream at its start, ready for a loader.
    void Write(const std::string& text)
    {
        std::fputs(text.c_str(), File);
        std::fflush(File);
        std::rewind(File);
    }
};

// A vertex-map body with Count, Dim and a blob of `bytes` bytes.
std::string VertexMapBody(int count, int dim, int bytes)
{
    TTempFile blob;
    // The extra float makes the buffer long enough when bytes is no multiple of 4, and keeps it
    // from being empty for a blob of 0 bytes.
    std::vector<float> values(size_t(bytes / 4) + 1, 0.5f);
    // Count and Dim are written as given, with no regard to bytes, so that a test can make them
    // disagree with the blob.
    std::fprintf(blob.File, "sculptLayer\tDetail\n{\nCount\t%d\nDim\t%d\n", count, dim);
    SaveBinaryDataToTextFile(blob.File, values.data(), bytes, "data");
    std::fputs("}\n", blob.File);
    return blob.Text();
}

TEST(SculptLayer, NewLayerIsAFreeformSculptAtFullStrength)
{
    TKSN_SculptLayer layer;
    // "Freeform Sculpt" has 15 characters and fills this buffer exactly with its terminator; a
    // longer type name would need a larger one.
    char name[16], shortName[16];
    layer.GetCurrentBlendTypeName(name);
    layer.GetCurrentBlendTypeNameShort(shortName);
    EXPECT_EQ(layer.GetCurrentBlendType(), 1);
    EXPECT_STREQ(name, "Freeform Sculpt");
    EXPECT_STREQ(shortName, "Sculpt");
    EXPECT_FLOAT_EQ(layer.GetStrength(), 1.0f);
    EXPECT_EQ(layer.GetBlendTypeCount(), 2);
    layer.GetBlendTypeName(0, name);
    EXPECT_STREQ(name, "Surface Detail");
    // With two types, 5 and -1 lie outside on either side; both give "undef" instead of reading
    // past the names.
    layer.GetBlendTypeName(5, name);
    layer.GetBlendTypeNameShort(-1, shortName);
    EXPECT_STREQ(name, "undef");
    EXPECT_STREQ(shortName, "undef");
}

TEST(SculptLayer, BlockKeepsNameBlendTypeStrengthLockAndHide)
{
    TKSN_SculptLayer saved;
    saved.SetName("Wrinkles");
    // Type, strength and the hidden state all differ from a new layer's, so a value that failed to
    // travel would show up as its default.
    saved.SetCurrentBlendType(0);
    saved.SetStrength(0.25f);
    saved.Hide();
    TTempFile file;
    EXPECT_TRUE(saved.SaveToStream_Text(file.File, true));
    // Besides returning the text, this call rewinds the file, which the load below depends on.
    const std::string text = file.Text();
    EXPECT_NE(text.find("sculptLayer\tWrinkles\n"), std::string::npos) << text;

    TKSN_SculptLayer loaded;
    loaded.LoadFromStream_Text(file.File);
    EXPECT_STREQ(loaded.GetName(), "Wrinkles");
    EXPECT_EQ(loaded.GetCurrentBlendType(), 0);
    EXPECT_FLOAT_EQ(loaded.GetStrength(), 0.25f);
    EXPECT_TRUE(loaded.IsHidden());
    EXPECT_FALSE(loaded.IsLocked());

    // A block written before strength, lock and hide travelled loads as a new layer.
    TTempFile old;
    old.Write("sculptLayer\tOld\n{\n\tName\tOld\n\tBlendType\t0\n}\n");
    TKSN_SculptLayer older;
    older.LoadFromStream_Text(old.File);
    EXPECT_STREQ(older.GetName(), "Old");
    // The block names type 0, so this value was read and did not come from the default, which is
    // 1.
    EXPECT_EQ(older.GetCurrentBlendType(), 0);
    EXPECT_FLOAT_EQ(older.GetStrength(), 1.0f);
    EXPECT_FALSE(older.IsHidden());
    EXPECT_FALSE(older.IsLocked());
}

TEST(SculptLayer, GroupReadsLayersAndSubGroups)
{
    TTempFile file;
    file.Write("sculptLayers\t*Sculpt Layers\n{\n"
               "\tsculptLayer\tA\n\t{\n\t\tName\tA\n\t\tBlendType\t0\n\t\tLocked\t1\n\t}\n"
               "\tgroup\tFace\n\t{\n\t\tsculptLayer\tB\n\t\t{\n\t\t\tName\tB\n\t\t}\n\t}\n"
               "}\n");
    TKSN_SculptLayerGroup group;
    group.LoadFromStream_Text(file.File);
    // Counts the layers directly in the group; "B" belongs to the sub-group Face.
    ASSERT_EQ(group.items->Count(), 1);
    // Items are stored as plain thingies, so the cast also checks that the loader made a real
    // sculpt layer.
    auto* a = dynamic_cast<TKSN_SculptLayer*>((*group.items)[0]);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->GetName(), "A");
    EXPECT_EQ(a->GetCurrentBlendType(), 0);
    EXPECT_TRUE(a->IsLocked());
    auto* face = dynamic_cast<TKSN_SculptLayerGroup*>(group.GetChild());
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->GetName(), "Face");
    ASSERT_EQ(face->items->Count(), 1);
    EXPECT_STREQ((*face->items)[0]->GetName(), "B");
    // The block of "B" gives no blend type and keeps the default 1.
    EXPECT_EQ(dynamic_cast<TKSN_SculptLayer*>((*face->items)[0])->GetCurrentBlendType(), 1);
}

TEST(VertexMap, BlobIsTakenOnlyWhenItsLengthMatchesCountAndDim)
{
    struct Case {
        const char* Why;
        // Bytes is the real length of the blob and is set apart from Count and Dim.
        int Count, Dim, Bytes;
        bool Taken;
    };
    // A fitting blob has Count x Dim x 4 bytes: 10 x 3 x 4 = 120. The last rows aim at the
    // arithmetic. 2^30 x 4 x 4 is 2^34, which is 0 in 32 bits and would match the empty blob. -10
    // x -3 gives a positive 30 and would match 120 bytes. INT_MAX x INT_MAX x 4 leaves 4 in its
    // low 32 bits, the length of the blob given.
    const Case cases[] = {
        {"10 x 3 floats", 10, 3, 120, true},
        {"a blob of 8 vertices", 10, 3, 96, false},
        {"a longer blob", 10, 3, 124, false},
        {"a count that would wrap round in 32 bits", 1 << 30, 4, 0, false},
        {"negative count and dim", -10, -3, 120, false},
        {"count and dim whose byte size overflows 64 bits", INT_MAX, INT_MAX, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        TTempFile file;
        file.Write(VertexMapBody(c.Count, c.Dim, c.Bytes));
        TKSN_VertexMap map;
        map.LoadFromStream_Text(file.File);
        // Count and Dim are kept as read even when the blob is refused, so they do not tell
        // whether there are data; HasData does.
        EXPECT_EQ(map.Count, c.Count);
        EXPECT_EQ(map.Dim, c.Dim);
        EXPECT_EQ(map.HasData(), c.Taken);
        EXPECT_EQ(map.Data != nullptr, c.Taken);
        if (c.Taken) {
            EXPECT_FLOAT_EQ(map.Data[0], 0.5f);
            // Index 29 is the last of the 30 values.
            EXPECT_FLOAT_EQ(map.Data[29], 0.5f);
        }
    }
}

TEST(VertexMap, BodyRoundTripsAndKeepsDataAfterARefusedBlob)
{
    TKSN_VertexMap saved;
    saved.SetCount(4, 3);
    // Multiples of 0.125 from -0.5 to 0.875 are exact in binary, and the comparison below is made
    // byte by byte.
    for (int i = 0; i < 12; ++i) saved.Data[i] = 0.125f * float(i) - 0.5f;
    TTempFile file;
    // The map writes just its body, so the header line and the braces are supplied here.
    std::fputs("sculptLayer\tX\n{\n", file.File);
    saved.SaveToStream_Text(file.File, true);
    std::fputs("}\n", file.File);
    const std::string text = file.Text();
    EXPECT_EQ(text.find("Name"), std::string::npos) << "the body carries no basics";
    EXPECT_LT(text.find("Count\t4"), text.find("Dim\t3"));

    TKSN_VertexMap loaded;
    loaded.LoadFromStream_Text(file.File);
    ASSERT_TRUE(loaded.HasData());
    EXPECT_EQ(std::memcmp(loaded.Data, saved.Data, 12 * sizeof(float)), 0);

    // A later body whose blob does not fit leaves the map without displacements.
    TTempFile bad;
    // 5 x 3 floats need 60 bytes. The 48 given would fit the 4 x 3 map loaded before, so the check
    // has to use the new Count.
    bad.Write(VertexMapBody(5, 3, 48));
    loaded.LoadFromStream_Text(bad.File);
    EXPECT_EQ(loaded.Count, 5);
    // The old twelve values must not survive next to a Count of 5, or a reader would run past
    // their end.
    EXPECT_FALSE(loaded.HasData());

    loaded.SetCount(2, 3);
    loaded.Data[4] = 3.0f;
    // Clear sets the values to zero and keeps the array, so Data may still be read afterwards.
    loaded.Clear();
    EXPECT_FLOAT_EQ(loaded.Data[4], 0.0f);
}

// Closes every box: the application object greets a first run with one.
struct TClosingDialogs : TOSDialogProvider {
    TOSBoxAnswer ShowBox(TOSBoxKind, const char*, const char*, bool) override { return TOSBoxAnswer::Closed; }
    bool PickColour(unsigned char*) override { return false; }
    bool SelectFile(const TOSFileDialogRequest&, std::string&) override { return false; }
    bool SetClipboardText(const std::string&) override { return false; }
    bool GetClipboardText(std::string&) override { return false; }
};

// A project with one object whose mesh has a highest sub-division level of
// four vertices, and two sculpt layers.
class SculptProjectFixture : public ::testing::Test {
protected:
    fs::path Root;
    TTestMainFolder Main;
    TClosingDialogs Dialogs;
    TKSN_Mesh* Mesh = nullptr;
    // A plain pointer to the level the mesh holds as a property. A test that replaces the level
    // must also update this member.
    TKSN_SubDMesh* Level = nullptr;
    TKSN_SculptLayer* First = nullptr;
    TKSN_SculptLayer* Second = nullptr;

    void SetUp() override
    {
        Main.Open("ksn_sculpt_");
        Root = Main.Root;
        OS.SetDialogProvider(&Dialogs);
        QOREvents_Clean();
        KSN_TestApp_Create();
        Project = new TKSN_Project();

        TKSN_Object* object = Project->CreateNewObject();
        object->Mesh.reset(new TKSN_Mesh(object));
        Mesh = object->Mesh.get();
        Mesh->Create(4, 0, 4, 0);
        Level = new TKSN_SubDMesh();
        Level->SetOwnerMesh(Mesh);
        // Sizes the vertex arrays, so it must come before the values are filled in.
        Level->SetVertexCount(4);
        // Four vertices of three coordinates; value i starts at i, which makes each expected sum
        // easy to work out.
        for (int i = 0; i < 12; ++i) Level->baseVertices[i] = float(i);
        // The highest level is found through this property name together with ActualMaxSubDLevel:
        // 0 goes with "SUBD_LEVEL_0".
        Mesh->SetCustomPointerProperty("SUBD_LEVEL_0", Level);
        Mesh->ActualMaxSubDLevel = 0;

        First = dynamic_cast<TKSN_SculptLayer*>(Project->SculptLayers->CreateNewLayer());
        Second = dynamic_cast<TKSN_SculptLayer*>(Project->SculptLayers->CreateNewLayer());
        First->SetName("First");
        Second->SetName("Second");
        // The first layer stays at the default strength 1, so the two layers have different
        // weights.
        Second->SetStrength(0.5f);
    }

    void TearDown() override
    {
        delete Project;
        Project = nullptr;
        KSN_TestApp_Delete();
        QOREvents_Clean();
        OS.SetDialogProvider(nullptr);
        Main.Close();
    }

    // Displacement i of the layer's map: (i + 1) x scale.
    TKSN_VertexMap* Sculpt(TKSN_SculptLayer* layer, float scale, int count = 4, int dim = 3)
    {
        // Drops the map the layer may already have on this mesh, so a second call replaces the
        // data instead of adding to them.
        Mesh->LayerDataSet->DeleteLayerData(layer->GetID());
        auto* map = new TKSN_VertexMap();
        map->SetOwner(Mesh->LayerDataSet);
        map->SetCount(count, dim);
        for (int i = 0; i < count * dim; ++i) map->Data[i] = float(i + 1) * scale;
        // Hands the map to the mesh's layer data set; the returned pointer is for inspection and
        // must not be deleted by the test.
        layer->AddLayerDataForSet(Mesh->LayerDataSet, map);
        return map;
    }

    // Expects base + weight x displacement, and takes for granted that the first layer was
    // sculpted with scale 1 and the second with 10. Weights 1 and 0.5 give value 2 as 2 + 3 + 15 =
    // 20.
    void ExpectResolved(float firstWeight, float secondWeight)
    {
        for (int i = 0; i < 12; ++i)
            EXPECT_FLOAT_EQ(Level->resolvedVertices[i],
                            float(i) + firstWeight * float(i + 1) + secondWeight * float(i + 1) * 10.0f)
                << "value " << i;
    }
};

TEST_F(SculptProjectFixture, ShownLayersAddTheirDisplacementsScaledByStrength)
{
    Sculpt(First, 1.0f);
    Sculpt(Second, 10.0f);
    Project->ResolveAllSculptLayers();
    ExpectResolved(1.0f, 0.5f);

    // A hidden layer counts as weight 0, whatever its strength.
    Second->Hide();
    Project->ResolveAllLayersForSubD(Level);
    ExpectResolved(1.0f, 0.0f);

    Second->Unhide();
    Second->SetStrength(0.0f);
    First->SetStrength(0.25f);
    // No resolve is called after this line: invalidating the layers must bring the level up to
    // date by itself. Value 3 becomes 3 + 0.25 x 4 = 4.
    Project->SculptLayers->InvalidateAllLayers();
    ExpectResolved(0.25f, 0.0f);

    // The layer's own resolve leaves the level alone.
    Level->resolvedVertices[0] = -7.0f;
    First->ResolveAllData();
    EXPECT_FLOAT_EQ(Level->resolvedVertices[0], -7.0f);
}

TEST_F(SculptProjectFixture, MapsThatDoNotFitTheLevelAreLeftOut)
{
    Sculpt(First, 1.0f);
    Sculpt(Second, 10.0f, 3, 3);   // made for a level of three vertices
    Project->ResolveAllLayersForSubD(Level);
    ExpectResolved(1.0f, 0.0f);

    // The vertex count fits this time, but with two values per vertex instead of three there are 8
    // values for the level's 12.
    TKSN_VertexMap* flat = Sculpt(Second, 10.0f, 4, 2);
    EXPECT_FALSE(flat->HasData() && flat->Dim == 3);
    Project->ResolveAllLayersForSubD(Level);
    ExpectResolved(1.0f, 0.0f);
}

TEST_F(SculptProjectFixture, MeshWithoutSubDivisionLevelIsLeftAlone)
{
    Sculpt(First, 1.0f);
    // ActualMaxSubDLevel still says 0, so the lookup finds a null level and must stop there.
    Mesh->SetCustomPointerProperty("SUBD_LEVEL_0", nullptr);
    // Resolving would give 3 + 4 = 7 at this place, so 42 shows that nothing was written.
    Level->resolvedVertices[3] = 42.0f;
    Project->ResolveAllSculptLayers();
    EXPECT_FLOAT_EQ(Level->resolvedVertices[3], 42.0f);
    // Puts the level back on the mesh, as TearDown does not delete Level itself.
    Mesh->SetCustomPointerProperty("SUBD_LEVEL_0", Level);
}

TEST_F(SculptProjectFixture, MeshBlockWritesAndReadsItsVertexMaps)
{
    Sculpt(First, 1.0f);
    TTempFile file;
    KSN_SaveMeshSculptLayers(Mesh, file.File);
    const std::string text = file.Text();
    // rfind with position 0 tests whether the text begins with the header.
    EXPECT_EQ(text.rfind("sculptLayer\tFirst\n", 0), 0u) << text;
    EXPECT_EQ(text.find("sculptLayer\tSecond"), std::string::npos) << "no data, no block";

    // Read into the second layer's name (any case): the data come back there.
    std::string renamed = text;
    // Replaces the name in the header and leaves the data alone, so the first layer's values
    // arrive under the second layer's name.
    renamed.replace(0, std::strlen("sculptLayer\tFirst"), "sculptLayer\tsECOND");
    TTempFile in;
    in.Write(renamed);
    char key[256] = {};
    char value[256] = {};
    // The loader expects the header line to have been read already. The newline in the format
    // skips white space up to the opening brace, and 255 leaves room for the terminator.
    ASSERT_EQ(std::fscanf(in.File, "%255s %255s\n", key, value), 2);
    EXPECT_TRUE(KSN_LoadMeshSculptLayer(Mesh, in.File, value));
    Project->ResolveAllLayersForSubD(Level);
    // The loaded map has scale 1 and the second layer strength 0.5. ExpectResolved multiplies its
    // second weight by 10, so 0.05 stands for 0.5.
    ExpectResolved(1.0f, 0.05f);

    // Unknown names, and layers only inside a sub-folder, are refused unread.
    auto* folder = new TKSN_SculptLayerGroup();
    Project->SculptLayers->LinkChild(folder);
    // The layer exists, but the lookup by name covers the top group alone.
    folder->CreateNewLayer()->SetName("Deep");
    TTempFile other;
    other.Write("{\nCount\t1\n}\n");
    EXPECT_FALSE(KSN_LoadMeshSculptLayer(Mesh, other.File, "Nobody"));
    EXPECT_FALSE(KSN_LoadMeshSculptLayer(Mesh, other.File, "Deep"));
    // A refused block is left unread from its brace on, so the caller can still skip or read it.
    EXPECT_EQ(std::ftell(other.File), 0L);
}

// A stroke taken back restores its layer's data; the positions taken with
// it go back bit for bit while the layers are shown as they were, and are
// resolved from the restored data once a layer was weakened or hidden in
// between (they held the old strengths).
TEST_F(SculptProjectFixture, UndoneStrokeIsDrawnWithTheLayersAsTheyAreNow)
{
    Sculpt(First, 1.0f);
    Sculpt(Second, 10.0f);
    Project->ResolveAllSculptLayers();
    TKSN_SculptUndoNode before;
    // Takes the first layer's data and the level's positions, before the stroke changes either.
    KSN_CaptureSculptState(Mesh, First->GetID(), before);
    ASSERT_EQ(before.VertexCount, 4);

    // A stroke on the first layer, drawn.
    float* d = KSN_SculptLayerData(Mesh, First->GetID(), 4);
    // Points into the layer's own data, not at a copy. Writing through it is the stroke, and the
    // later checks rely on a restore filling the same array.
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 12; ++i) d[i] += 100.0f;
    Project->ResolveAllLayersForSubD(Level);
    // The same layers: the positions come back as taken, even one no
    // resolve would give.
    Level->resolvedVertices[0] = -7.0f;
    TKSN_SculptUndoNode odd;
    KSN_CaptureSculptState(Mesh, First->GetID(), odd);
    // Overwritten after the capture, so that the restore has something to put right.
    Level->resolvedVertices[0] = 5.0f;
    ASSERT_TRUE(KSN_RestoreSculptState(Mesh, odd));
    EXPECT_EQ(Level->resolvedVertices[0], -7.0f);

    struct TCase {
        const char* Name;
        float FirstStrength;
        bool SecondHidden;
    };
    for (const TCase& c : {TCase{"first weakened", 0.25f, false}, TCase{"second hidden", 1.0f, true},
                           TCase{"both", 0.5f, true}}) {
        SCOPED_TRACE(c.Name);
        First->SetStrength(c.FirstStrength);
        if (c.SecondHidden)
            Second->Hide();
        else
            Second->Unhide();
        Project->ResolveAllLayersForSubD(Level);
        // The restore of the previous round took the stroke back, so it is laid on again before
        // each undo.
        for (int i = 0; i < 12; ++i) d[i] = float(i + 1) + 100.0f;
        ASSERT_TRUE(KSN_RestoreSculptState(Mesh, before));
        for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(d[i], float(i + 1)) << "the data before the stroke";
        // The captured positions would be wrong here. With the first layer at 0.25, value 0 must
        // be 0 + 0.25 + 5 = 5.25, while the capture holds 6.
        ExpectResolved(c.FirstStrength, c.SecondHidden ? 0.0f : 0.5f);
    }
}

// A stroke taken back after the levels were made again (Initialize Object)
// is drawn from the restored data on the new levels, which showed the stroke
// until then; the positions taken with it belong to the old levels.
TEST_F(SculptProjectFixture, AStrokeUndoneAfterTheLevelsWereMadeAgainIsDrawnFromTheRestoredData)
{
    Sculpt(First, 1.0f);
    Sculpt(Second, 10.0f);
    Project->ResolveAllSculptLayers();
    TKSN_SculptUndoNode before;
    KSN_CaptureSculptState(Mesh, First->GetID(), before);
    float* d = KSN_SculptLayerData(Mesh, First->GetID(), 4);
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 12; ++i) d[i] += 100.0f;

    // Same vertex count and same base as the old level, so the sizes cannot give the change away;
    // the level's ID can.
    auto* again = new TKSN_SubDMesh();
    again->SetOwnerMesh(Mesh);
    again->SetVertexCount(4);
    for (int i = 0; i < 12; ++i) again->baseVertices[i] = float(i);
    // The mesh gets the new level before the old one is deleted, so its property does not point at
    // freed memory.
    Mesh->SetCustomPointerProperty("SUBD_LEVEL_0", again);
    delete Level;
    // ExpectResolved reads through this member and has to see the new level.
    Level = again;
    // Draws the stroke on the new level: value 0 is now 0 + 101 + 5 = 106.
    Project->ResolveAllLayersForSubD(Level);
    // The capture keeps the ID of the level it was taken from; this difference is what tells the
    // restore to resolve again.
    ASSERT_NE(Level->GetID(), before.LevelID);

    ASSERT_TRUE(KSN_RestoreSculptState(Mesh, before));
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(d[i], float(i + 1)) << "the data before the stroke";
    // Value 0 is back at 0 + 1 + 5 = 6, computed on the new level from the restored data.
    ExpectResolved(1.0f, 0.5f);
}

} // namespace
