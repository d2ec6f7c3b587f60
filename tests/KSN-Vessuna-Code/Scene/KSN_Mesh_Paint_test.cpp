/*
 * Checks the painting side of a mesh: which map bindings survive, which polygons get paint-edge
 * and overlap flags, what pixels maps start with, how imported materials find their maps, and how
 * polygons and tree nodes are looked up. A test builds a small mesh through the fixture, usually
 * binds map sources to material channels by ID, runs a mesh operation and compares flags, bindings
 * or pixels. The project is played by hooks that read and fill one global test record, which
 * exists only between SetUp and TearDown. A binding has to be named by a channel before the
 * topology refresh, because that refresh drops bindings no channel names.
 */
#include "KSN_Mesh.h"
#include "KSN_Mesh_Paint.h"

#include "OS.h"
#include "QOREvents.h"
#include "QORImage.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "QORMemory.h"
#include "QORTree.h"
#include "QORVirtualMemory.h"
#include "KsnTestSupport.h"
#include "KsnTestWx.h"
#include "TouchupOverlap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Initialising this constant runs the registration before a test of this program part can start;
// nothing reads the value afterwards, hence maybe_unused.
[[maybe_unused]] const auto* const RegisteredPaintWx = KsnRegisterWxBase();

// What the test project answers through the painting hooks.
struct TTestProject {
    // Answer of the GetImportMapsOption hook; a test switches it off before the import it checks.
    bool ImportMaps = true;
    std::vector<TQORMaterialMapSource*> Maps;        // the project's map list
    // Owns what the ImportMap hook creates. Maps above holds plain pointers, which may lead here
    // or into the fixture's Sources.
    std::vector<std::unique_ptr<TQORMaterialMapSource>> Owned;
    std::vector<std::string> Imported;               // paths ImportMap was asked for
    std::vector<TQORMaterialMapSource*> Resent;      // OnWholeMapChanged calls
    std::vector<std::string> Warnings;
    std::string Unreadable;                          // the file ImportMap cannot read
    bool ListImported = false;                       // imports join the map list with their file
};
// The hooks and message callbacks are lambdas without captures, so they reach the running test's
// record through this pointer. It is null outside a test.
TTestProject* Project = nullptr;

// Fixture that installs the hooks, owns the mesh and its map sources, and puts the global state
// back afterwards.
class PaintTest : public ::testing::Test {
protected:
    TTempStoreFolder Store;
    // Refers to a member of Store, so Store has to stay declared above it.
    const fs::path& Folder = Store.Folder;
    std::unique_ptr<TKSN_Mesh> Mesh;
    TTestProject TestProject;
    // Holding the sources through unique_ptr keeps their addresses fixed while the vector grows,
    // so pointers from NewSource stay valid until TearDown.
    std::vector<std::unique_ptr<TQORMaterialMapSource>> Sources;
    // The texture size is a global that a test may change; the value found in SetUp is kept here
    // for TearDown.
    int OldTextureSize = 0;

    void SetUp() override
    {
        // Set before the callbacks are installed, since they dereference it without a check.
        Project = &TestProject;
        OS.AssignOnDebugMessage([](char*) {});
        OS.AssignOnWarningMessage([](char* text) { Project->Warnings.push_back(text); });
        QOREvents_AssignOnPushEvent([](TQOREvent*) { return true; });
        ASSERT_TRUE(Store.Open("ksn_paint_"));
        OldTextureSize = QORDefaultTextureSize;

        TKSN_MeshPaintingHooks hooks;
        hooks.GetImportMapsOption = [] { return Project->ImportMaps; };
        hooks.ImportMap = [](const char* path) -> TQORMaterialMapSource* {
            // Recorded before the readability check, so a file that fails to load still shows up
            // in Imported.
            Project->Imported.push_back(path);
            if (Project->Unreadable == path) return nullptr;
            auto* source = new TQORMaterialMapSource();
            Project->Owned.emplace_back(source);
            if (Project->ListImported) {
                // The path has already been added to Imported, so numbering starts at one: the
                // first import is named "imported 1".
                source->SetName("imported %zu", Project->Imported.size());
                // With its file set and its place in the map list, the source can be found by
                // later materials that name the same file.
                source->SetMapFileName(path);
                Project->Maps.push_back(source);
            }
            return source;
        };
        hooks.OnWholeMapChanged = [](TQORMaterialMapSource* source) { Project->Resent.push_back(source); };
        // The active channel is "Bump" whatever the viewport, which lets a test pass a null
        // viewport and tell this channel's map from the colour map.
        hooks.GetActiveChannelFromMaterial = [](TKSN_Viewport*, TQORMaterial* material) {
            return material->GetChannelFromName("Bump");
        };
        // The paint brushes' overlap counter, as the project registers it.
        hooks.RasterizeTriangle_TestingForOverlap = RasterizeTriangle_TestingForOverlap;
        KSN_SetMeshPaintingHooks(hooks);
        // This hook belongs to another hook table than the painting hooks, so TearDown has to
        // reset it separately. It appends to the caller's vector and leaves earlier entries in
        // place.
        QORMaterialMapSource_ProjectHooks.GetMapList = [](std::vector<TQORMaterialMapSource*>& maps) {
            maps.insert(maps.end(), Project->Maps.begin(), Project->Maps.end());
        };
    }

    void TearDown() override
    {
        // The mesh goes first, while the sources its bindings refer to are alive and the hooks are
        // still installed. Project is nulled last, once no callback that reads it is left.
        Mesh.reset();
        Sources.clear();
        TestProject.Owned.clear();
        QORDefaultTextureSize = OldTextureSize;
        QORMaterialMapSource_ProjectHooks.GetMapList = nullptr;
        KSN_SetMeshPaintingHooks({});
        Store.Close();
        QOREvents_Clean();
        QOREvents_AssignOnPushEvent(nullptr);
        OS.AssignOnDebugMessage(nullptr);
        OS.AssignOnWarningMessage(nullptr);
        Project = nullptr;
    }

    // An n x n grid of unit quads in z = 0, mapped by position (u = x / n),
    // one texture vertex per vertex; cell (x, y) is polygon y * n + x,
    // vertex (x, y) is y * (n + 1) + x. Every cell has material 0.
    void BuildGrid(int n, int materials = 2)
    {
        // One more vertex than cells per row: n = 2 gives 3 x 3 = 9 vertices for 4 polygons.
        const int side = n + 1;
        // Replaces the mesh of an earlier call, so each case of a looping test starts with fresh
        // flags, materials and bindings. Sources and TestProject are not reset here.
        Mesh = std::make_unique<TKSN_Mesh>(nullptr);
        Mesh->Create(side * side, side * side, side * side, n * n);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const int v = y * side + x;
                Mesh->baseVertices[3 * v] = float(x);
                Mesh->baseVertices[3 * v + 1] = float(y);
                Mesh->baseVertices[3 * v + 2] = 0.0f;
                Mesh->tVertices[2 * v] = float(x) / float(n);
                Mesh->tVertices[2 * v + 1] = float(y) / float(n);
                Mesh->VertexInfo[v].Flags = 0;
            }
        // Only base positions were written above; this gives the resolved ones the same
        // coordinates before Refresh runs.
        Mesh->CopyBaseVerticesToResolvedVertices();
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int p = y * n + x;
                const int a = y * side + x;
                // Corners run counter-clockwise seen from +z. For n = 2, cell (1, 1) has a = 4 and
                // the corners 4, 5, 8, 7.
                const int corners[4] = {a, a + 1, a + side + 1, a + side};
                Mesh->Polygons[p].SetCount(4);
                // The vertex and the texture vertex get the same index, so neighbouring cells
                // share both and a new grid has no seams inside.
                for (int k = 0; k < 4; ++k) Mesh->Polygons[p].Points[k] = {corners[k], corners[k]};
                Mesh->Polygons[p].Material = 0;
                Mesh->PolygonFlags[p] = 0;
            }
        // The polygons use only material 0; further materials are there for tests to assign, and
        // an index past this count names no material.
        for (int m = 0; m < materials; ++m) {
            TQORMaterial* material = KSN_NewMaterial(("Material" + std::to_string(m)).c_str());
            material->CacheChannels();
            Mesh->Materials->AddItem(material);
        }
        Refresh();
    }

    // Brings the data derived from the polygons up to date. Tests that give polygons other texture
    // vertices call it again before OnMapTopologyChanged; those that only change material numbers
    // do not.
    void Refresh()
    {
        Mesh->BuildVertexPolygons();
        Mesh->CalculateOpenEdges();
        Mesh->RecalculateNormals(false);
    }

    TQORMaterial* Material(int index) { return Mesh->Materials->GetItemAs(index); }

    // Makes a source owned by the fixture, so it outlives the mesh. With size 0 it is never
    // initialised; otherwise it is a square of mid grey, which reads back as 127 in the pixels.
    TQORMaterialMapSource* NewSource(const char* name, int size = 0)
    {
        Sources.push_back(std::make_unique<TQORMaterialMapSource>());
        TQORMaterialMapSource* source = Sources.back().get();
        // SetName takes a printf-style format, so the name goes in as an argument; a percent sign
        // in it would otherwise be read as a conversion.
        source->SetName("%s", name);
        if (size > 0) {
            float grey[3] = {0.5f, 0.5f, 0.5f};
            source->Initialize(size, size, grey);
        }
        return source;
    }

    // Adds a binding that refers to its source by ID; a null source gives a binding without one.
    // No channel uses it until the test stores the binding's own ID with SetMapID.
    TQORMaterialMap* Bind(TQORMaterialMapSource* source)
    {
        auto* binding = new TQORMaterialMap();
        if (source) binding->SetMapSource(source->GetID());
        Mesh->MaterialMaps->Add(binding);
        return binding;
    }

    // Indices of the polygons with the flag set, as an ordered set so that it compares directly
    // with an expected list.
    std::set<int> PolygonsWith(uint32_t bit) const
    {
        std::set<int> result;
        for (int p = 0; p < Mesh->polygonCount; ++p)
            if (Mesh->PolygonFlags[p] & bit) result.insert(p);
        return result;
    }
};

// [SECTION] Bindings and paint-edge polygons

TEST_F(PaintTest, MapTopologyKeepsOnlyNamedBindingsWithSourcesAndListsTheirPolygons)
{
    // Four polygons cover the material cases: 0 keeps material 0, 1 gets material 1, and the other
    // two get numbers that lead to no material.
    BuildGrid(2);
    Mesh->Polygons[1].Material = 1;
    Mesh->Polygons[2].Material = -1;    // no material
    Mesh->Polygons[3].Material = 7;     // past the list
    TQORMaterialMapSource* skin = NewSource("Skin.png");
    TQORMaterialMapSource* unused = NewSource("Unused.png");
    TQORMaterialMap* named = Bind(skin);
    Bind(unused);                                   // no channel names it
    TQORMaterialMap* sourceless = Bind(nullptr);    // named, but without a source
    Material(0)->ColorChannel->SetMapID(int(named->GetID()));
    Material(1)->BumpChannel->SetMapID(int(sourceless->GetID()));
    Material(1)->SpecularChannel->SetMapID(987654);   // names nothing alive

    Mesh->OnMapTopologyChanged();

    // Of three bindings only the one that is both named and has a source is left; channels that
    // named anything else are reset to 0 below.
    ASSERT_EQ(Mesh->MaterialMaps->Count(), 1);
    EXPECT_EQ((*Mesh->MaterialMaps)[0], named);
    EXPECT_EQ(named->MapIndex, 0);
    // Polygon 1 belongs to material 1 and polygons 2 and 3 to no material, so polygon 0 is the
    // only user of this map.
    EXPECT_EQ(named->PolygonList, (std::vector<int32_t>{0}));
    EXPECT_EQ(Material(1)->BumpChannel->GetMapID(), 0u);
    EXPECT_EQ(Material(1)->SpecularChannel->GetMapID(), 0u);
    EXPECT_EQ(Material(0)->ColorChannel->GetMapID(), named->GetID());

    // More polygons of the material: the list follows.
    Mesh->Polygons[3].Material = 0;
    // The second argument becomes MapIndex as given, although the list holds a single binding. The
    // polygon list is rebuilt rather than extended, so polygon 0 appears once.
    Mesh->UpdateMapQuadTree(named, 5);
    EXPECT_EQ(named->MapIndex, 5);
    EXPECT_EQ(named->PolygonList, (std::vector<int32_t>{0, 3}));
}

// Marking spreads through shared vertices, not just shared edges. Cell 5 differs from its
// surroundings, and cell 10, which meets it only at vertex (2, 2), is marked as well. With column
// 3 of another material, cells 6 and 10 touch the boundary at x = 3, while 5 and 9 end at x = 2
// and stay unmarked.
TEST_F(PaintTest, PaintEdgeMarksSeamsBordersAndMaterialBoundariesOnly)
{
    struct Case {
        const char* name;
        bool seamAtCell5;          // cell (1,1) gets texture vertices of its own
        bool otherMaterialColumn;  // cells of column x = 3 get material 1
        std::set<int> innerMarked;
        // -1 means no such cell; 16 lies past the last cell, 15, and selects the whole grid.
        int otherMaterialCell = -1;   // one cell of material 1
    };
    // 4 x 4 grid: the twelve border cells always touch the open border; the
    // inner cells are 5, 6, 9, 10.
    const Case cases[] = {
        {"plain", false, false, {}},
        {"material column", false, true, {6, 10}},
        {"seam around cell 5", true, false, {5, 6, 9, 10}},
        {"one material, not the first", false, false, {}, 16},
        {"cell 5 alone of another material", false, false, {5, 6, 9, 10}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildGrid(4);
        if (c.otherMaterialColumn)
            for (int y = 0; y < 4; ++y) Mesh->Polygons[y * 4 + 3].Material = 1;
        // 16: every cell.
        for (int p = 0; p < Mesh->polygonCount; ++p)
            if (p == c.otherMaterialCell || c.otherMaterialCell == 16) Mesh->Polygons[p].Material = 1;
        if (c.seamAtCell5) {
            // The new texture vertices start at the old count. Cell 5 keeps its vertices but
            // switches to these four, so its edges become seams. Their 0.9 also differs from the
            // 0.25 and 0.5 its neighbours have at the same corners.
            const int first = Mesh->tVertexCount;
            Mesh->SetTVertexCount(first + 4);
            for (int k = 0; k < 4; ++k) {
                Mesh->tVertices[2 * (first + k)] = 0.9f;
                Mesh->tVertices[2 * (first + k) + 1] = 0.9f;
                Mesh->Polygons[5].Points[k].VT = first + k;
            }
            Refresh();
        }
        // With the flag set everywhere beforehand, the check also proves that the refresh clears
        // it where it does not belong.
        for (int p = 0; p < Mesh->polygonCount; ++p) Mesh->PolygonFlags[p] |= KSN_POLY_PAINT_EDGE;

        Mesh->OnMapTopologyChanged();

        // No map is bound in this test, so paint edges do not depend on having bindings.
        EXPECT_EQ(Mesh->MaterialMaps->Count(), 0);
        std::set<int> expected = c.innerMarked;
        for (int p : {0, 1, 2, 3, 4, 7, 8, 11, 12, 13, 14, 15}) expected.insert(p);
        EXPECT_EQ(PolygonsWith(KSN_POLY_PAINT_EDGE), expected);
    }
}

// [SECTION] Texture overlap

TEST_F(PaintTest, OverlapMarksPolygonsSharingTextureSpaceOfOneBinding)
{
    struct Case {
        const char* name;
        int hidden;        // polygon hidden before the test, −1 none
        bool relevant;
        std::set<int> overlapping;
    };
    const Case cases[] = {
        {"two polygons on one region", -1, true, {0, 1}},
        {"the other one hidden", 1, true, {}},
        {"binding not being painted", -1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three quads: 0 and 1 mapped onto the lower-left quarter, 2 onto
        // the lower-right quarter (it only shares a UV edge with them); a
        // fourth polygon has a corner without a texture vertex.
        BuildGrid(2);
        // Corners of the lower-left quarter in the same order as the grid's corners.
        const float quarter[4][2] = {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}};
        // Three polygons with four texture vertices of their own, so quads 0 and 1 overlap in
        // position only and share no index.
        Mesh->SetTVertexCount(12);
        for (int p = 0; p < 3; ++p)
            for (int k = 0; k < 4; ++k) {
                const int vt = 4 * p + k;
                // Quad 2 moves right by half the map and covers u from 0.5 to 1; it meets the
                // other two along u = 0.5.
                Mesh->tVertices[2 * vt] = quarter[k][0] + (p == 2 ? 0.5f : 0.0f);
                Mesh->tVertices[2 * vt + 1] = quarter[k][1];
                Mesh->Polygons[p].Points[k].VT = vt;
            }
        // The polygon stays in the binding's list, as asserted below, but must not come out as
        // overlapping.
        Mesh->Polygons[3].Points[2].VT = -1;
        Refresh();
        TQORMaterialMap* binding = Bind(NewSource("Skin.png", 256));
        Material(0)->ColorChannel->SetMapID(int(binding->GetID()));
        // Fills the binding's polygon list, so it has to come after the channel names the binding
        // and before the overlap test.
        Mesh->OnMapTopologyChanged();
        ASSERT_EQ(binding->PolygonList, (std::vector<int32_t>{0, 1, 2, 3}));
        binding->RelevantToPainting = c.relevant;
        if (c.hidden >= 0) Mesh->PolygonFlags[c.hidden] |= QORPoly_Hidden;
        // In a 2 x 2 grid each cell touches the open border, so the topology refresh has just
        // marked all four. Clearing the flag leaves only the paint edges that the overlap test
        // adds itself.
        for (int p = 0; p < 4; ++p) Mesh->PolygonFlags[p] &= ~KSN_POLY_PAINT_EDGE;
        Mesh->PolygonFlags[2] |= KSN_POLY_TEXTURE_OVERLAP;   // stale: must be cleared

        Mesh->TestForPaintingOverlap();

        EXPECT_EQ(PolygonsWith(KSN_POLY_TEXTURE_OVERLAP), c.overlapping);
        // Overlapping polygons are also given the paint-edge flag, and no others are.
        EXPECT_EQ(PolygonsWith(KSN_POLY_PAINT_EDGE), c.overlapping);
    }
}

// Small UV quads (4 x 4 texels of the half-size test grid, corners on texel
// centres, as a sphere's mapping gives on a small map): the texels along
// their shared edges are covered by both neighbours, which is no overlap.
TEST_F(PaintTest, OverlapLeavesSmallTouchingQuadsAndSeamsUnmarked)
{
    enum class Layout { OneChart, TwoChartsAtASeam, QuadOverItsNeighbour };
    struct Case {
        const char* name;
        Layout layout;
        std::set<int> overlapping;
    };
    const Case cases[] = {
        {"one chart", Layout::OneChart, {}},
        {"the right half a second chart touching at a seam", Layout::TwoChartsAtASeam, {}},
        {"one quad mapped over its right neighbour", Layout::QuadOverItsNeighbour, {9, 10}},
    };
    // 8 x 8 cells at 4 texels each span the 32 texels of the test grid, half of the 64-texel map
    // bound below.
    constexpr int n = 8, side = n + 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildGrid(n);
        // Two texture vertices per vertex: the first set, and a second one at
        // the same places (or one column to the right) for the polygons given
        // their own chart.
        Mesh->SetTVertexCount(2 * side * side);
        for (int set = 0; set < 2; ++set)
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    // The second set starts at 81, the number of grid vertices, and keeps the same
                    // order within it.
                    const int vt = set * side * side + y * side + x;
                    const int column = c.layout == Layout::QuadOverItsNeighbour && set == 1 ? x + 1 : x;
                    // Adding half a texel puts corners on texel centres: column 1 gives 4.5 / 32,
                    // the centre of texel 4.
                    Mesh->tVertices[2 * vt] = (4.0f * float(column) + 0.5f) / 32.0f;
                    Mesh->tVertices[2 * vt + 1] = (4.0f * float(y) + 0.5f) / 32.0f;
                }
        for (int p = 0; p < n * n; ++p) {
            // For two charts, columns 4 to 7 use the second set, which has equal coordinates but
            // separate indices. For the misplaced quad only cell 9 uses it: its columns 1 and 2
            // move to 2 and 3, exactly where cell 10 lies.
            const bool own = (c.layout == Layout::TwoChartsAtASeam && p % n >= n / 2) ||
                             (c.layout == Layout::QuadOverItsNeighbour && p == 9);
            for (int k = 0; k < 4; ++k) {
                TQORPolygonPoint& point = Mesh->Polygons[p].Points[k];
                // The first set is numbered like the vertices, so the vertex index plus the offset
                // picks the matching corner in either set.
                point.VT = point.V + (own ? side * side : 0);
            }
        }
        Refresh();
        TQORMaterialMap* binding = Bind(NewSource("Skin.png", 64));
        Material(0)->ColorChannel->SetMapID(int(binding->GetID()));
        Mesh->OnMapTopologyChanged();
        // Without this the overlap test would skip the binding, and the two cases that expect no
        // marks would pass for the wrong reason.
        binding->RelevantToPainting = true;

        Mesh->TestForPaintingOverlap();

        EXPECT_EQ(PolygonsWith(KSN_POLY_TEXTURE_OVERLAP), c.overlapping);
    }
}

// [SECTION] First pixels of the maps

TEST_F(PaintTest, InitializePaintingLoadsFoundFilesAndLeavesWhiteMapsOtherwise)
{
    // Size of the white maps made when no file is loaded. It differs from the source's 4 and the
    // file's 8 x 4, so the width alone tells where the pixels came from.
    QORDefaultTextureSize = 16;
    const std::string good = (Folder / "red.png").string();
    unsigned char red[8 * 4 * 3];
    for (int i = 0; i < 8 * 4; ++i) {
        red[3 * i] = 255;
        red[3 * i + 1] = red[3 * i + 2] = 0;
    }
    ASSERT_TRUE(SaveMapToFile(good.c_str(), red, 8, 4, false));
    const std::string broken = (Folder / "broken.png").string();
    std::ofstream(broken) << "not an image";
    const std::string missing = (Folder / "missing.png").string();

    // The file name is cleared only when files are not to be loaded; a missing or unreadable file
    // keeps its name. Only a file that exists and cannot be read gives a warning. Maps bound on
    // load keep the pixels they have.
    struct Case {
        const char* name;
        bool loadFiles;
        bool boundOnLoad;
        std::string file;
        int width;
        unsigned char firstRed, firstGreen;
        std::string fileAfter;
        bool warned;
    };
    const Case cases[] = {
        {"files not loaded", false, false, good, 16, 255, 255, "", false},
        {"file found", true, false, good, 8, 255, 0, good, false},
        {"file missing", true, false, missing, 16, 255, 255, missing, false},
        {"file unreadable", true, false, broken, 16, 255, 255, broken, true},
        {"maps bound on load", true, true, good, 4, 127, 127, good, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildGrid(1, 1);
        // The record lasts for the whole test, so warnings of the previous case have to go.
        TestProject.Warnings.clear();
        // Starts as 4 x 4 grey; finding 4 and 127 afterwards means the map was left alone.
        TQORMaterialMapSource* source = NewSource("Map", 4);
        source->SetMapFileName(c.file.c_str());
        TQORMaterialMap* binding = Bind(source);
        Material(0)->ColorChannel->SetMapID(int(binding->GetID()));
        Mesh->MapsBoundOnLoad = c.boundOnLoad;

        Mesh->InitializePainting(c.loadFiles);

        EXPECT_EQ(source->GetWidth(), c.width);
        // Only the loaded file is not square; the other maps are as high as they are wide.
        EXPECT_EQ(source->GetHeight(), c.width == 8 ? 4 : c.width);
        ASSERT_NE(source->GetPixels(), nullptr);
        EXPECT_EQ(source->GetPixels()[0], c.firstRed);
        EXPECT_EQ(source->GetPixels()[1], c.firstGreen);
        EXPECT_EQ(std::string(source->GetMapFileName()), c.fileAfter);
        // Fatal on a mismatch, so that reading the first warning below cannot run past an empty
        // vector.
        ASSERT_EQ(TestProject.Warnings.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(TestProject.Warnings[0], "Error loading the image " + broken);
        }
        // The topology refresh at the end gave the binding its polygon.
        EXPECT_EQ(binding->PolygonList, (std::vector<int32_t>{0}));
    }
}

// [SECTION] Maps after a model import

TEST_F(PaintTest, ImportMapsBindsProjectMapsByNameAndImportsFoundFiles)
{
    BuildGrid(1, 1);
    // The capitals differ from the material's "skin.png", so the match has to ignore case.
    TQORMaterialMapSource* skin = NewSource("Skin.PNG", 4);
    // The wanted map is second, so simply taking the first entry would fail.
    TestProject.Maps = {NewSource("Other.png", 4), skin};
    const std::string onDisk = (Folder / "bump.png").string();
    // Existing is enough here: the test's ImportMap hook never opens the file.
    std::ofstream(onDisk) << "x";
    TQORMaterial* material = Material(0);
    material->ColorChannel->SetMapFileName("C:\\textures\\skin.png");   // folder of another system
    material->BumpChannel->SetMapFileName(onDisk.c_str());
    // Neither a project map nor a file on disk, so the channel ends without a map.
    material->SpecularChannel->SetMapFileName("nowhere/gone.png");
    // An ID left over without a file name must be reset to 0.
    material->GlossyChannel->SetMapID(55);                               // no file name

    Mesh->ImportMapsAfterImportObject();

    ASSERT_EQ(Mesh->MaterialMaps->Count(), 2);
    TQORMaterialMap* first = (*Mesh->MaterialMaps)[0];
    TQORMaterialMap* second = (*Mesh->MaterialMaps)[1];
    EXPECT_EQ(first->GetMapSource(), skin);
    EXPECT_EQ(material->ColorChannel->GetMapID(), first->GetID());
    // "skin.png" was met by a project map and "gone.png" does not exist, so the hook was asked for
    // one file only.
    ASSERT_EQ(TestProject.Imported, (std::vector<std::string>{onDisk}));
    // With ListImported off the hook returns a source without setting a name, so the mesh's import
    // gave it the file's name.
    EXPECT_STREQ(second->GetMapSource()->GetName(), "bump.png");
    EXPECT_EQ(material->BumpChannel->GetMapID(), second->GetID());
    EXPECT_EQ(material->SpecularChannel->GetMapID(), 0u);
    EXPECT_EQ(material->GlossyChannel->GetMapID(), 0u);
    EXPECT_EQ(first->PolygonList, (std::vector<int32_t>{0}));
    EXPECT_TRUE(Mesh->UsesSourceMap(skin));
    // Being in the project's list does not count as used; a binding of this mesh has to refer to
    // the source.
    EXPECT_FALSE(Mesh->UsesSourceMap(TestProject.Maps[0]));
    EXPECT_FALSE(Mesh->UsesSourceMap(nullptr));

    // A mesh that has bindings already keeps them as they are.
    material->SpecularChannel->SetMapFileName("Other.png");
    Mesh->ImportMapsAfterImportObject();
    EXPECT_EQ(Mesh->MaterialMaps->Count(), 2);
    EXPECT_EQ(material->SpecularChannel->GetMapID(), 0u);
}

// Maps are matched by file name, but a map in the project whose own file is
// another picture of the same name is not the one a material means: the
// material's file comes in as a map of its own, under the free name the
// import gave it, and later materials naming that file find it by its file.
TEST_F(PaintTest, ImportMapsTellsApartPicturesThatShareAFileName)
{
    BuildGrid(1, 4);
    fs::create_directories(Folder / "a");
    fs::create_directories(Folder / "b");
    const std::string aColour = (Folder / "a" / "Color.png").string();
    const std::string bColour = (Folder / "b" / "Color.png").string();
    const std::string bBump = (Folder / "b" / "Bump.png").string();
    for (const std::string& file : {aColour, bColour, bBump}) std::ofstream(file) << file;
    TQORMaterialMapSource* fromA = NewSource("Color.png", 4);
    fromA->SetMapFileName(aColour.c_str());
    TQORMaterialMapSource* painted = NewSource("Bump.png", 4);   // never saved: no file of its own
    TestProject.Maps = {fromA, painted};
    TestProject.ListImported = true;
    // Material 0 finds "Color.png" by name, but with a different file, and triggers the import.
    // Material 1 names the first map's own file. Material 2 finds the map imported for material 0.
    // Material 3 gets the painted map by name, since that map has no file to contradict it.
    Material(0)->ColorChannel->SetMapFileName(bColour.c_str());
    Material(1)->ColorChannel->SetMapFileName(aColour.c_str());
    Material(2)->ColorChannel->SetMapFileName(bColour.c_str());
    Material(3)->ColorChannel->SetMapFileName(bBump.c_str());

    Mesh->ImportMapsAfterImportObject();

    ASSERT_EQ(TestProject.Imported, (std::vector<std::string>{bColour}));
    ASSERT_EQ(TestProject.Maps.size(), 3u);
    TQORMaterialMapSource* fromB = TestProject.Maps[2];
    EXPECT_STREQ(fromB->GetName(), "imported 1");   // "Color.png" is taken
    // Goes from the colour channel's ID to the binding with that ID and on to its source; null
    // when no binding has it.
    auto sourceOf = [this](TQORMaterial* material) -> TQORMaterialMapSource* {
        for (TQORMaterialMap* binding : *Mesh->MaterialMaps)
            if (binding->GetID() == material->ColorChannel->GetMapID()) return binding->GetMapSource();
        return nullptr;
    };
    EXPECT_EQ(sourceOf(Material(0)), fromB);
    EXPECT_EQ(sourceOf(Material(1)), fromA);
    EXPECT_EQ(sourceOf(Material(2)), fromB);
    EXPECT_EQ(sourceOf(Material(3)), painted);
    // Four materials but three bindings, because materials 0 and 2 share one.
    EXPECT_EQ(Mesh->MaterialMaps->Count(), 3);
}

// A material's map file that is there but is no image the loader reads
// binds nothing and is named in a warning; the maps that load
// are bound as usual.
TEST_F(PaintTest, ImportMapsWarnsOfAFoundFileThatIsNoImage)
{
    BuildGrid(1, 1);
    const std::string broken = (Folder / "skin.png").string(), good = (Folder / "bump.png").string();
    std::ofstream(broken) << "not an image";
    std::ofstream(good) << "x";
    TestProject.Unreadable = broken;
    TQORMaterial* material = Material(0);
    material->ColorChannel->SetMapFileName(broken.c_str());
    material->BumpChannel->SetMapFileName(good.c_str());

    Mesh->ImportMapsAfterImportObject();

    // Both files were asked for, colour before bump, so a failed import does not stop the
    // remaining channels.
    EXPECT_EQ(TestProject.Imported, (std::vector<std::string>{broken, good}));
    // The hook only returns null; the warning comes from the mesh's import.
    EXPECT_EQ(TestProject.Warnings, (std::vector<std::string>{"Error loading the image " + broken}));
    EXPECT_EQ(material->ColorChannel->GetMapID(), 0u);
    ASSERT_EQ(Mesh->MaterialMaps->Count(), 1);
    EXPECT_EQ(material->BumpChannel->GetMapID(), (*Mesh->MaterialMaps)[0]->GetID());
}

// With the option off, even a map the project already holds under the right name is not bound, and
// the file names are wiped so that no channel still points to a map.
TEST_F(PaintTest, ImportMapsOffClearsChannelFileNamesAndBindsNothing)
{
    BuildGrid(1, 2);
    TestProject.ImportMaps = false;
    TestProject.Maps = {NewSource("skin.png", 4)};
    Material(0)->ColorChannel->SetMapFileName("skin.png");
    Material(1)->BumpChannel->SetMapFileName("bump.png");

    Mesh->ImportMapsAfterImportObject();

    EXPECT_EQ(Mesh->MaterialMaps->Count(), 0);
    // Goes through the full channel list of both materials, including channels that never had a
    // file name.
    for (int m = 0; m < 2; ++m)
        for (TQORMaterialChannel* channel : Material(m)->ArbChannels) {
            EXPECT_STREQ(channel->GetMapFileName(), "");
            EXPECT_EQ(channel->GetMapID(), 0u);
        }
}

// [SECTION] Map of a polygon

TEST_F(PaintTest, PolygonMapFollowsTheShownChannelAndTheColourChannel)
{
    // There is one material, so -1 and 3 both lead to none. The topology refresh is not called:
    // the lookups follow the channel's ID straight to the binding.
    BuildGrid(2, 1);
    Mesh->Polygons[1].Material = -1;
    Mesh->Polygons[2].Material = 3;
    TQORMaterialMapSource* colour = NewSource("Colour.png", 4);
    TQORMaterialMapSource* bump = NewSource("Bump.png", 4);
    TQORMaterialMap* colourBinding = Bind(colour);
    TQORMaterialMap* bumpBinding = Bind(bump);
    Material(0)->ColorChannel->SetMapID(int(colourBinding->GetID()));
    Material(0)->BumpChannel->SetMapID(int(bumpBinding->GetID()));

    // The test project shows the "Bump" channel.
    EXPECT_EQ(Mesh->GetCurrentChannelMapFromPolygon(nullptr, 0), bump);
    EXPECT_EQ(Mesh->GetColorMapFromPolygon(nullptr, 0), colour);
    // Polygons 1 and 2 lack a valid material, while -1 and 99 lie outside the four polygons; each
    // must give null.
    for (int p : {1, 2, -1, 99}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(Mesh->GetCurrentChannelMapFromPolygon(nullptr, p), nullptr);
        EXPECT_EQ(Mesh->GetColorMapFromPolygon(nullptr, p), nullptr);
    }
    // When the shown channel has no map the answer is null; it does not fall back to the colour
    // map.
    Material(0)->BumpChannel->SetMapID(0);
    EXPECT_EQ(Mesh->GetCurrentChannelMapFromPolygon(nullptr, 0), nullptr);

    Mesh->SendColorMapsToOpenGL();
    // Sources are sent in binding order, and the bump map is included although no channel names it
    // any more.
    EXPECT_EQ(TestProject.Resent, (std::vector<TQORMaterialMapSource*>{colour, bump}));
}

// [SECTION] Tree lookups

TEST_F(PaintTest, TreeLookupsByDisplayListNumber)
{
    // The grid plays no part here; the lookups are members of the mesh, so one has to exist.
    BuildGrid(1, 1);
    // G1(1) {a(2), b(3)} > G2(4, collapsed) {c(5)} > G3(6) {d(7)};  G1's sibling G4(8) {e(9)}.
    auto* g1 = new TKSN_TreeGroup();
    auto* g2 = new TKSN_TreeGroup();
    auto* g3 = new TKSN_TreeGroup();
    auto* g4 = new TKSN_TreeGroup();
    g1->LinkChild(g2);
    g2->LinkChild(g3);
    g1->LinkNext(g4);
    g1->collapsed = g3->collapsed = g4->collapsed = false;
    g2->collapsed = true;
    TKSN_Thingy* items[5];
    for (int i = 0; i < 5; ++i) items[i] = new TKSN_Thingy();
    g1->AddItem(items[0]);
    g1->AddItem(items[1]);
    g2->AddItem(items[2]);
    g3->AddItem(items[3]);
    g4->AddItem(items[4]);
    // Numbers rise in the order the tree is walked: a group, its own items, then its child groups,
    // then its sibling.
    const int itemNumbers[5] = {2, 3, 5, 7, 9};
    for (int i = 0; i < 5; ++i) items[i]->displayListNumber = itemNumbers[i];
    g1->displayListNumber = 1;
    g2->displayListNumber = 4;
    g3->displayListNumber = 6;
    g4->displayListNumber = 8;

    // A group's number returns that group from both lookups; an item's number returns the item and
    // the group holding it. Collapsing G2 hides only its own item 5: G2 itself is found under 4,
    // and item 7 in its child G3 is still reached.
    struct Case {
        int number;
        TKSN_TreeGroup* group;
        TKSN_Thingy* thingy;
    };
    const Case cases[] = {
        {1, g1, g1},       {3, g1, items[1]}, {4, g2, g2}, {5, nullptr, nullptr},   // inside a collapsed group
        {7, g3, items[3]}, {8, g4, g4},       {9, g4, items[4]}, {42, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(Mesh->GetGroupNodeFromDisplayListIndex(g1, c.number), c.group);
        EXPECT_EQ(Mesh->GetThingyFromDisplayListIndex(g1, c.number), c.thingy);
    }
    // Searches by pointer rather than by number, so it finds the item that the lookups above pass
    // over.
    EXPECT_EQ(GetGroupFromThingy(g1, items[2]), g2);   // collapsed or not
    EXPECT_EQ(GetGroupFromThingy(g1, items[4]), g4);
    EXPECT_EQ(GetGroupFromThingy(g1, g3), nullptr);    // a group is no item
    EXPECT_EQ(GetGroupFromThingy(g1, nullptr), nullptr);

    // G4 is linked beside G1, not below it, and gets its own delete.
    delete g4;
    delete g1;
}

} // namespace
