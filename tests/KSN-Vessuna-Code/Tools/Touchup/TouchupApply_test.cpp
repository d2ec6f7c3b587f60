// Applying a stroke to the maps on a real project: a grid mesh filling the
// view (the viewport's matrix is the identity, so normalised viewport and
// world coordinates agree), a masked colour map and an unmasked specular map,
// a stroke overlay drawn as a band, the real worker pools and the undo list.
// Covers the paint hit grid and its undo blocks, the fan of a polygon,
// flagging at the screen's margin, and that thread count and the region the
// copies cover never change a byte. Also how a test drives a painted stroke
// and its undo (DriveStroke below).
#include "KSN_ProjectEditTestSupport.h"
#include "KsnTestWx.h"

#include "KSN_AffectedLists.h"
#include "KSN_BleedBrush.h"
#include "KSN_BlendTypes.h"
#include "KSN_DepthBuffer.h"
#include "KSN_ToolKinds.h"
#include "KSN_Undo.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "QORLookupTables.h"
#include "QORString.h"
#include "QORThreads.h"
#include "QORVirtualMemory.h"
#include "QORVirtualMemory_Internal.h"
#include "TouchupApply.h"
#include "TouchupHitGrid.h"
#include "OverlayWorkhorse.h"
#include "KsnNoNewFiles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <functional>
#include <stdexcept>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// A 301 x 203 overlay holding one soft ellipse around its centre, falling
// off by the squared distance over falloff.
void FillEllipseOverlay(int falloff)
{
    TQORImageMap& overlay = Project->PaintOverlay;
    overlay.SetDimensions(301, 203, 1);
    unsigned char* p = overlay.GetPixels();
    for (int y = 0; y < 203; ++y)
        for (int x = 0; x < 301; ++x) {
            const int dx = x - 150, dy = y - 101;
            p[y * 301 + x] = static_cast<unsigned char>(std::max(0, 255 - (dx * dx + 3 * dy * dy) / falloff));
        }
}

using namespace ksn_edit_test;

[[maybe_unused]] const auto* const Registered = KsnRegisterWxBase({"KSN_Tools_Touchup_tests"});

// [SECTION] Hit grid

TEST(TouchupHitGrid, SizeFollowsTheMapWithinItsLimits)
{
    struct Case {
        int W, H, Columns, Rows;
    };
    for (const Case c : {Case{1024, 1024, 26, 26}, Case{64, 64, 4, 4}, Case{40000, 155, 512, 4}, Case{156, 195, 4, 5}}) {
        PaintGridInitialize(c.W, c.H);
        EXPECT_EQ(PaintHitWidth, c.Columns) << c.W;
        EXPECT_EQ(PaintHitHeight, c.Rows) << c.H;
    }
    PaintGridClean();
}

TEST(TouchupHitGrid, MarksOnceAndMergesIntoRectangles)
{
    PaintGridInitialize(64, 64);   // 4 x 4 cells of 16 texels
    // A box touching u = 1 marks the last column and none beyond; below 0 starts at 0.
    const float min0[2] = {-0.2f, 0.3f}, max0[2] = {1.0f, 0.3f};
    PaintGridHitSquare(min0, max0);
    EXPECT_EQ(PaintHitGridListCount, 4);
    PaintGridHitSquare(min0, max0);
    EXPECT_EQ(PaintHitGridListCount, 4) << "a cell is listed once";

    // A solid 3 x 2 area whose first hit cell is its top-left: one block.
    PaintGridInitialize(64, 64);
    const float min1[2] = {0.01f, 0.01f}, max1[2] = {0.70f, 0.45f};
    PaintGridHitSquare(min1, max1);
    std::vector<TKSN_PaintGridRect> rects;
    PaintGridForEachRectangle(64, 64, [&](const TKSN_PaintGridRect& r) { rects.push_back(r); });
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].X0, 0);
    EXPECT_EQ(rects[0].Y0, 0);
    EXPECT_EQ(rects[0].X1, 49);   // three cells and the shared line
    EXPECT_EQ(rects[0].Y1, 33);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(PaintHitGrid[i], 0) << "storing clears the cells";
    PaintGridClean();
}

// [SECTION] Painting a grid mesh

// How a test drives a painted stroke and its undo: open the paint bracket,
// draw the stroke's overlay, set the stroke box, ApplyPaint for the mesh,
// close the bracket; Project->Undo() takes the stroke back.
class TouchupApplyTest : public ProjectEditFixture {
protected:
    TKSN_Mesh* Mesh = nullptr;
    TQORMaterial* Skin = nullptr;
    TQORMaterialMapSource* Color = nullptr;      // masked
    TQORMaterialMapSource* Specular = nullptr;   // no mask
    TKSN_ColorBrush* Brush = nullptr;
    TKSN_Viewport* View = nullptr;
    std::unique_ptr<TThreadCruncher> One, Eight;

    void SetUp() override
    {
        ProjectEditFixture::SetUp();
        QORMath_InitializeLookupTables();   // as start-up does
        ThreadCruncher_Initialize();
        One = std::make_unique<TThreadCruncher>(1);
        Eight = std::make_unique<TThreadCruncher>(8);
        Project->EffectiveCullingMethod = 0;
        Project->AntiAliasPaint = true;
        Project->PaintColor = Project->PaintSpecular = true;
        View = App->viewports[0];
        float* m = KSN_GetViewportMatrix(View);
        for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
        Brush = new TKSN_ColorBrush;
        Tools.push_back(Brush);
        App->paintColor[0] = 1.0f, App->paintColor[1] = 0.5f, App->paintColor[2] = 0.0f;
        Brush->SetStrength(1.0f);
    }
    void TearDown() override
    {
        TouchupApplyOptions = {};
        One.reset();
        Eight.reset();
        ProjectEditFixture::TearDown();
    }

    // n x n quads over x, y in -1..1 (UVs 0..1), maps of size x size. With
    // mirroredIslands (n even) the left half's UVs fill u 0.05..0.45 and the
    // right half's are their mirror about u = 0.5 (0.55..0.95): two islands
    // whose shared column of vertices is a texture seam.
    void MakeGrid(int n, int size, bool mirroredIslands = false)
    {
        TKSN_Object* object = Project->CreateNewObject();
        object->Mesh.reset(new TKSN_Mesh(object));
        Mesh = object->Mesh.get();
        const int v = (n + 1) * (n + 1);
        Mesh->Create(v, mirroredIslands ? 2 * v : v, v, n * n);
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                const int k = j * (n + 1) + i;
                Mesh->tVertices[2 * k] = float(i) / float(n);
                Mesh->tVertices[2 * k + 1] = float(j) / float(n);
                if (mirroredIslands) {
                    const float f = float(i) / float(n);   // 0..1 across the grid
                    Mesh->tVertices[2 * k] = 0.05f + 0.8f * f;
                    Mesh->tVertices[2 * (v + k)] = 0.55f + 0.8f * (f - 0.5f);
                    Mesh->tVertices[2 * (v + k) + 1] = float(j) / float(n);
                }
                Mesh->baseVertices[3 * k] = -1.0f + 2.0f * float(i) / float(n);
                Mesh->baseVertices[3 * k + 1] = -1.0f + 2.0f * float(j) / float(n);
                Mesh->baseVertices[3 * k + 2] = 0.0f;
            }
        Mesh->CopyBaseVerticesToResolvedVertices();
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                TQORPolygon& p = Mesh->Polygons[j * n + i];
                p.SetCount(4);
                const int a = j * (n + 1) + i;
                const int corners[4] = {a, a + 1, a + n + 2, a + n + 1};
                for (int k = 0; k < 4; ++k) p.Points[k].V = p.Points[k].VT = corners[k];
                if (mirroredIslands && i >= n / 2)
                    for (int k = 0; k < 4; ++k) p.Points[k].VT = v + corners[k];
                p.Material = 0;
            }
        Skin = KSN_NewMaterial("Skin");
        Mesh->Materials->AddItem(Skin);
        const float grey[3] = {0.25f, 0.5f, 0.75f};
        Color = Project->CreateMapSource();
        Color->Initialize(size, size, const_cast<float*>(grey));
        Color->GetAlphaMask().SetDimensions(size, size, 1);
        Color->GetAlphaMask().ClearToValue(128);
        Specular = Project->CreateMapSource();
        Specular->Initialize(size, size, const_cast<float*>(grey));
        Project->AssignMapToMaterialChannel(Mesh, Color, Skin, "Color");
        Project->AssignMapToMaterialChannel(Mesh, Specular, Skin, "Specular");
        for (TQORMaterialMap* binding : *Mesh->MaterialMaps) binding->RelevantToPainting = true;
        if (mirroredIslands) {
            // The seam and border flags, as loading a mesh finds them.
            Mesh->BuildVertexPolygons();
            Mesh->CalculateOpenEdges();
            Mesh->OnMapTopologyChanged();
        }
        Mesh->BuildOctree();
    }

    // The overlay: a band of full paint, horizontal or vertical, a third of the view wide.
    void DrawOverlay(bool horizontal)
    {
        TQORImageMap& overlay = Project->PaintOverlay;
        overlay.SetDimensions(300, 200, 1);
        unsigned char* p = overlay.GetPixels();
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) p[y * 300 + x] = (horizontal ? (y >= 70 && y < 130) : (x >= 100 && x < 200)) ? 255 : 0;
        Brush->StrokeBox[0] = Brush->StrokeBox[1] = -1.0f;
        Brush->StrokeBox[2] = Brush->StrokeBox[3] = 1.0f;
    }

    void DriveStroke()
    {
        Project->BeforePaint("Paint");
        Brush->ApplyPaint(Mesh, View);
        Project->AfterPaint();
    }

    struct TResult {
        std::vector<unsigned char> Color, Mask, Specular;
        std::vector<uint32_t> Flags;
        std::vector<int> Blocks;   // per block: map, x, y, w, h, checksum
    };
    TResult Capture()
    {
        TResult r;
        const size_t n = size_t(Color->GetWidth()) * size_t(Color->GetHeight());
        r.Color.assign(Color->GetPixels(), Color->GetPixels() + n * 3);
        r.Mask.assign(Color->GetAlphaMaskPixels(), Color->GetAlphaMaskPixels() + n);
        r.Specular.assign(Specular->GetPixels(), Specular->GetPixels() + n * 3);
        r.Flags.assign(Mesh->PolygonFlags, Mesh->PolygonFlags + Mesh->polygonCount);
        if (TKSN_Undo_Node_Paint* node = Project->GetCurrentPaintUndoNode())
            for (TKSN_Undo_Node_Paint_Map* record : node->Maps)
                for (TKSN_Undo_Node_Paint_SparceBlock* block : record->Blocks) {
                    block->Color.PopPixelsFromVirtualMemory();
                    block->Alpha.PopPixelsFromVirtualMemory();
                    uint32_t sum = 0;
                    const int bytes = block->Color.GetWidth() * block->Color.GetHeight() * 3;
                    for (int i = 0; i < bytes; ++i) sum = sum * 31 + block->Color.GetPixels()[i];
                    const int alpha = block->Alpha.GetWidth() * block->Alpha.GetHeight();
                    for (int i = 0; i < alpha; ++i) sum = sum * 31 + block->Alpha.GetPixels()[i];
                    r.Blocks.insert(r.Blocks.end(), {int(record->MapSourceID), block->X, block->Y,
                                                     block->Color.GetWidth(), block->Color.GetHeight(), int(sum & 0x7fffffff)});
                }
        return r;
    }
};

TEST_F(TouchupApplyTest, ThreadsAndRegionsNeverChangeAByte)
{
    for (bool horizontal : {true, false}) {
        SCOPED_TRACE(horizontal ? "horizontal stroke" : "vertical stroke");
        std::vector<TResult> results;
        struct Run {
            TThreadCruncher* Pool;
            bool Whole;
        };
        for (const Run run : {Run{One.get(), false}, Run{Eight.get(), false}, Run{Eight.get(), true}, Run{One.get(), true}}) {
            MakeGrid(64, 256);
            DrawOverlay(horizontal);
            TouchupApplyOptions.Pool = run.Pool;
            TouchupApplyOptions.WholeMaps = run.Whole;
            DriveStroke();
            results.push_back(Capture());   // the next run makes a fresh mesh and maps
        }
        ASSERT_FALSE(results[0].Blocks.empty());
        for (size_t i = 1; i < results.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(results[i].Color, results[0].Color);
            EXPECT_EQ(results[i].Mask, results[0].Mask);
            EXPECT_EQ(results[i].Specular, results[0].Specular);
            EXPECT_EQ(results[i].Flags, results[0].Flags);
            // Block order and content; the map IDs differ between runs, so compare without them.
            ASSERT_EQ(results[i].Blocks.size(), results[0].Blocks.size());
            for (size_t k = 0; k < results[0].Blocks.size(); ++k)
                if (k % 6 != 0) {
                    EXPECT_EQ(results[i].Blocks[k], results[0].Blocks[k]) << k;
                }
        }
    }
}

TEST_F(TouchupApplyTest, EveryMemberPaintsTheSameBytesOnOneAndEightThreads)
{
    auto* brush = new TKSN_TouchupEtcBrush;
    Tools.push_back(brush);
    brush->SetStrength(0.8f);
    for (int type : std::initializer_list<int>{KSN_BLEND_REPLACE, KSN_BLEND_CLONE, KSN_BLEND_ERASE, KSN_BLEND_MULTIPLY, KSN_BLEND_LIGHTEN, 24,
                     KSN_BLEND_RGB_UP, 15, KSN_BLEND_DODGE, 25, KSN_BLEND_CONTRAST_UP, 26}) {
        SCOPED_TRACE(type);
        brush->SetBlendType(type);
        std::vector<TResult> results;
        TResult fresh;
        for (TThreadCruncher* pool : {One.get(), Eight.get()}) {
            MakeGrid(64, 128);
            DrawOverlay(false);
            fresh = Capture();
            std::copy(Brush->StrokeBox, Brush->StrokeBox + 4, brush->StrokeBox);
            TouchupApplyOptions.Pool = pool;
            Project->BeforePaint("Paint");
            brush->ApplyPaint(Mesh, View);
            Project->AfterPaint();
            results.push_back(Capture());
        }
        EXPECT_TRUE(results[0].Color != fresh.Color || results[0].Mask != fresh.Mask) << "the stroke painted";
        EXPECT_EQ(results[1].Color, results[0].Color);
        EXPECT_EQ(results[1].Mask, results[0].Mask);
        EXPECT_EQ(results[1].Specular, results[0].Specular);
        EXPECT_EQ(results[1].Flags, results[0].Flags);
    }
}

// A touch-up brush with a picture of its own: the prepared screen image of
// blur and smudge, the viewport's picture of edge enhance and emboss.
class TPictureBrush : public TKSN_TouchupEtcBrush {
public:
    TQORImageMap Picture;
    TQORImageMap* GetBrushImage() override { return &Picture; }
};

TEST_F(TouchupApplyTest, ColourFilterAndNoiseMembersPaintTheSameBytesOnOneAndEightThreads)
{
    auto* brush = new TPictureBrush;
    Tools.push_back(brush);
    brush->Picture.SetDimensions(300, 200, 4);
    unsigned char* p = brush->Picture.GetPixels();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            unsigned char* q = p + (y * 300 + x) * 4;
            q[0] = static_cast<unsigned char>(x * 3), q[1] = static_cast<unsigned char>(y * 5);
            q[2] = static_cast<unsigned char>(x ^ y), q[3] = static_cast<unsigned char>(100 + (x + y) % 150);
        }
    brush->SetStrength(0.8f);
    EdgeEnhanceThickness = 0.03f;
    Create_Adjust_Saturation_Before_Lightness_To_Target_Table();   // as start-up does
    for (int type : std::initializer_list<int>{7, 10, 11, 12, 13, 16, 17, 20, KSN_BLEND_BLUR, KSN_BLEND_SMUDGE,
                                               KSN_BLEND_PIXEL_BLUR, 29, KSN_BLEND_NOISE, KSN_BLEND_EDGE_ENHANCE,
                                               KSN_BLEND_EMBOSS}) {
        SCOPED_TRACE(type);
        brush->SetBlendType(type);
        std::vector<TResult> results;
        TResult fresh;
        for (TThreadCruncher* pool : {One.get(), Eight.get()}) {
            // Large enough for several bands, so that triangles are split between them.
            MakeGrid(64, 512);
            DrawOverlay(false);
            // Specks for the window filters.
            for (int i = 0; i < 512 * 512 * 3; i += 3 * 37) Color->GetPixels()[i] = static_cast<unsigned char>(i);
            fresh = Capture();
            std::copy(Brush->StrokeBox, Brush->StrokeBox + 4, brush->StrokeBox);
            TouchupApplyOptions.Pool = pool;
            // One seed for the whole stroke: noise's seeds follow from it.
            QORSetRandomSeed(2026);
            Project->BeforePaint("Paint");
            brush->ApplyPaint(Mesh, View);
            Project->AfterPaint();
            EXPECT_GT(TouchupPassTimes.BandCount, 4);
            results.push_back(Capture());
        }
        EXPECT_NE(results[0].Color, fresh.Color) << "the stroke painted";
        EXPECT_EQ(results[1].Color, results[0].Color);
        EXPECT_EQ(results[1].Mask, results[0].Mask);
        EXPECT_EQ(results[1].Specular, results[0].Specular);
        EXPECT_EQ(results[1].Flags, results[0].Flags);
    }
    EdgeEnhanceThickness = 0.01f;
}

// The bytes of one fixed stroke per member, pinned: a soft overlay (every
// weight from 0 to 255, so the overlay's bilinear sample, the weight's
// rounding and each kernel's byte rule all show), anti-aliased and not, on a
// map whose size is no power of two. Faster scans must keep every byte.
TEST_F(TouchupApplyTest, FixedStrokeKeepsItsBytes)
{
    auto* brush = new TKSN_TouchupEtcBrush;
    Tools.push_back(brush);
    brush->SetStrength(0.7f);
    struct Case {
        int Type;
        bool AntiAlias;
        uint64_t Expected;
    };
    const Case cases[] = {
        {KSN_BLEND_REPLACE, true, 7791439795687992803ull},
        {KSN_BLEND_REPLACE, false, 3706512024877407367ull},
        {KSN_BLEND_ERASE, true, 17672450954070671726ull},
        {KSN_BLEND_MULTIPLY, true, 6914688913631245483ull},
        {KSN_BLEND_LIGHTEN, true, 5925428374600995783ull},
        {24, true, 11282658465359200719ull},   // Darken
        {KSN_BLEND_RGB_UP, true, 699041463038216599ull},
        {15, true, 16082290659615143051ull},   // RGB down
        {KSN_BLEND_DODGE, true, 12976950219654467347ull},
        {25, true, 6368219074019834219ull},    // Burn
        {KSN_BLEND_CONTRAST_UP, true, 2328406221694869883ull},
        {26, false, 1235128670246960115ull},    // Contrast down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.Type << (c.AntiAlias ? " anti-aliased" : ""));
        MakeGrid(24, 200);
        Project->AntiAliasPaint = c.AntiAlias;
        FillEllipseOverlay(40);
        std::fill(brush->StrokeBox, brush->StrokeBox + 2, -1.0f);
        std::fill(brush->StrokeBox + 2, brush->StrokeBox + 4, 1.0f);
        brush->SetBlendType(c.Type);
        TouchupApplyOptions.Pool = Eight.get();
        Project->BeforePaint("Paint");
        brush->ApplyPaint(Mesh, View);
        Project->AfterPaint();
        const TResult r = Capture();
        uint64_t hash = 1469598103934665603ull;
        for (const std::vector<unsigned char>* bytes : {&r.Color, &r.Mask, &r.Specular})
            for (unsigned char b : *bytes) hash = (hash ^ b) * 1099511628211ull;
        EXPECT_EQ(hash, c.Expected);
    }
}

// The pass's set-up runs on the pool in blocks of fixed size (2048 polygons'
// corners, 8192 polygons' triangles, row work and band lists, 16384 list
// entries and copy-cell polygons) joined in block order. Stroke
// lists of 0 and 1 polygons and of either side of each block size paint the
// same bytes, undo blocks and flags on one and eight threads, and the bytes
// the one-thread rule painted before the set-up was split into blocks.
TEST_F(TouchupApplyTest, PolygonCountsAroundTheSetUpBlocksPaintTheSameBytesOnOneAndEightThreads)
{
    struct Case {
        int Polygons;
        uint64_t Expected;
    };
    const Case cases[] = {
        {0, 11129687327839290243ull},     {1, 4164346899032082658ull},      {2047, 17016662918229206694ull},
        {2049, 15484088956368680519ull},  {8192, 10834140515582072180ull},  {8193, 5969103164287108017ull},
        {16383, 10413871133087835578ull}, {16384, 16862153561400009950ull}, {16385, 6532722933341788658ull},
        {32768, 1109470344350317234ull},  {32769, 3085863059976687445ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Polygons << " polygons");
        std::vector<TResult> results;
        std::vector<std::vector<int>> listed;   // the flagged polygons, in the list's order
        for (TThreadCruncher* pool : {One.get(), Eight.get()}) {
            // The first c.Polygons of a grid big enough for them; the rest hidden, so never listed.
            const int n = std::max(1, int(std::ceil(std::sqrt(double(c.Polygons)))));
            MakeGrid(n, 256);
            for (int p = c.Polygons; p < Mesh->polygonCount; ++p) Mesh->PolygonFlags[p] |= 0x1;
            DrawOverlay(false);
            // Paint over the whole view, its strength changing from texel to
            // texel, so that every listed polygon leaves its own bytes.
            unsigned char* overlay = Project->PaintOverlay.GetPixels();
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 300; ++x) overlay[y * 300 + x] = static_cast<unsigned char>(64 + (x + 2 * y) % 192);
            TouchupApplyOptions.Pool = pool;
            DriveStroke();
            results.push_back(Capture());
            listed.emplace_back(gAffectedPolygons, gAffectedPolygons + gAffectedPolygonCount);
        }
        EXPECT_EQ(listed[1], listed[0]);
        EXPECT_EQ(int(listed[0].size()), c.Polygons) << "every shown polygon under the stroke is listed";
        EXPECT_EQ(results[1].Color, results[0].Color);
        EXPECT_EQ(results[1].Mask, results[0].Mask);
        EXPECT_EQ(results[1].Specular, results[0].Specular);
        EXPECT_EQ(results[1].Flags, results[0].Flags);
        ASSERT_EQ(results[1].Blocks.size(), results[0].Blocks.size());
        for (size_t k = 0; k < results[0].Blocks.size(); ++k)
            if (k % 6 != 0) {
                EXPECT_EQ(results[1].Blocks[k], results[0].Blocks[k]) << k;
            }
        EXPECT_EQ(results[0].Blocks.empty(), c.Polygons == 0);
        uint64_t hash = 1469598103934665603ull;
        for (const std::vector<unsigned char>* bytes : {&results[0].Color, &results[0].Mask, &results[0].Specular})
            for (unsigned char b : *bytes) hash = (hash ^ b) * 1099511628211ull;
        for (size_t k = 0; k < results[0].Blocks.size(); ++k)
            if (k % 6 != 0) hash = (hash ^ uint64_t(uint32_t(results[0].Blocks[k]))) * 1099511628211ull;
        EXPECT_EQ(hash, c.Expected);
    }
}

// The maps of one mesh share a pass's triangles, bands and copy cells when
// they are made from the same polygons, corners and sizes. Each map of a
// stroke paints the bytes it paints alone: a second map of the same size and
// polygons, one of another size, and a third used by other polygons.
TEST_F(TouchupApplyTest, EachMapOfAStrokePaintsTheBytesItPaintsAlone)
{
    Project->PaintBump = true;
    const float grey[3] = {0.25f, 0.5f, 0.75f};
    for (int specularSize : {256, 200, 128}) {
        SCOPED_TRACE(specularSize);
        std::vector<std::vector<unsigned char>> together, alone(3);
        for (int only = -1; only < 3; ++only) {
            MakeGrid(16, 256);
            if (specularSize != 256) Specular->Initialize(specularSize, specularSize, const_cast<float*>(grey));
            // A second material on the left half of the quads, with a map of its own.
            TQORMaterial* other = KSN_NewMaterial("Other");
            Mesh->Materials->AddItem(other);
            TQORMaterialMapSource* bump = Project->CreateMapSource();
            bump->Initialize(256, 256, const_cast<float*>(grey));
            Project->AssignMapToMaterialChannel(Mesh, bump, other, "Bump");
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 6; ++i) Mesh->Polygons[j * 16 + i].Material = 1;
            ASSERT_EQ(Mesh->MaterialMaps->Count(), 3);
            for (int b = 0; b < 3; ++b) (*Mesh->MaterialMaps)[b]->RelevantToPainting = only < 0 || b == only;
            Mesh->BuildOctree();
            FillEllipseOverlay(60);
            std::fill(Brush->StrokeBox, Brush->StrokeBox + 2, -1.0f);
            std::fill(Brush->StrokeBox + 2, Brush->StrokeBox + 4, 1.0f);
            TouchupApplyOptions.Pool = Eight.get();
            DriveStroke();
            TQORMaterialMapSource* maps[3] = {Color, Specular, bump};
            for (int b = 0; b < 3; ++b) {
                const unsigned char* pixels = maps[b]->GetPixels();
                std::vector<unsigned char> bytes(pixels, pixels + size_t(maps[b]->GetWidth()) * maps[b]->GetHeight() * 3);
                if (only < 0)
                    together.push_back(bytes);
                else if (b == only)
                    alone[size_t(b)] = bytes;
            }
        }
        for (int b = 0; b < 3; ++b) {
            SCOPED_TRACE(b);
            EXPECT_EQ(together[size_t(b)], alone[size_t(b)]);
            const float unpainted = b == 1 ? 0.5f : 0.25f;   // a grey channel byte
            EXPECT_NE(std::count(together[size_t(b)].begin(), together[size_t(b)].end(),
                                 static_cast<unsigned char>(unpainted * 255.0f)),
                      std::ptrdiff_t(together[size_t(b)].size() / 3))
                << "the map was painted";
        }
    }
}

// Later maps of a stroke keep the coverage bytes the first map's pass left,
// the first map of the next stroke on the same geometry copies them from
// the kept snapshot (even after something else wrote over the buffer), and
// both scan only the triangles under painted overlay, in bands cut by the
// work the overlay makes. Against the plain rule (every map clears its
// coverage and scans every triangle, bands cut by texel span), with the same
// seed: the same bytes in all three maps, mask, coverage buffer, flags and
// undo blocks after each of two strokes, for sparse
// and single-pixel overlays at the overlay's corners (the blank test's
// margins), an empty overlay, members that draw noise and erase the mask,
// seams (edge bands, where the coverage decides) and the bleed brush (edge
// bands everywhere).
TEST_F(TouchupApplyTest, LaterMapsScanningOnlyWhereTheOverlayPaintsMatchThePlainRule)
{
    enum TOverlay { kEllipse, kBand, kLeft, kDotTopLeft, kDotBottomRight, kDotMiddle, kEmpty };
    // kApart: two islands 32 texels apart; kTouching: the right island turned
    // round so that its far edge on the screen meets the left island's seam
    // in the map, and the left island's edge band reaches into it there;
    // kTouchingUnflagged the same without the polygons' edge-band flag (the
    // bleed brush scans with its edge band all the same).
    enum TSeams { kNone, kApart, kTouching, kTouchingUnflagged };
    struct Case {
        const char* Name;
        int Type;   // blend type; -1 the bleed brush
        TOverlay Overlay;
        TSeams Seams;
        bool AntiAlias;
        bool MoveUVs = false;   // between the strokes, by a texel and a half
        // Before the strokes, by half a texel down: every third row of
        // corners lies on the centres of a row of texels (to a float's
        // rounding), where a triangle's first and last rows are decided.
        bool CornersOnCentres = false;
    };
    const Case cases[] = {
        {"replace, ellipse", KSN_BLEND_REPLACE, kEllipse, kNone, true},
        {"replace, ellipse, UVs moved between the strokes", KSN_BLEND_REPLACE, kEllipse, kNone, true, true},
        {"replace, corners on texel centres", KSN_BLEND_REPLACE, kLeft, kNone, true, false, true},
        {"replace, band, point samples", KSN_BLEND_REPLACE, kBand, kNone, false},
        {"replace, dot at the top left", KSN_BLEND_REPLACE, kDotTopLeft, kNone, true},
        {"replace, dot at the bottom right", KSN_BLEND_REPLACE, kDotBottomRight, kNone, true},
        {"replace, dot in the middle, point samples", KSN_BLEND_REPLACE, kDotMiddle, kNone, false},
        {"replace, empty overlay", KSN_BLEND_REPLACE, kEmpty, kNone, true},
        {"noise", KSN_BLEND_NOISE, kEllipse, kNone, true},
        {"erase", KSN_BLEND_ERASE, kBand, kNone, true},
        {"pixel blur", KSN_BLEND_PIXEL_BLUR, kEllipse, kNone, true},
        {"despeckle", 29, kBand, kNone, true},
        {"multiply on seams", KSN_BLEND_MULTIPLY, kEllipse, kApart, true},
        {"replace on touching islands", KSN_BLEND_REPLACE, kLeft, kTouching, true},
        {"bleed", -1, kEllipse, kApart, true},
        {"bleed on touching islands", -1, kLeft, kTouching, true},
        {"bleed on touching islands without edge flags", -1, kLeft, kTouchingUnflagged, true},
    };
    auto* etc = new TKSN_TouchupEtcBrush;
    Tools.push_back(etc);
    etc->SetStrength(0.7f);
    auto* bleed = new TKSN_BleedBrush;
    Tools.push_back(bleed);
    bleed->SetStrength(1.0f);
    const float grey[3] = {0.25f, 0.5f, 0.75f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TKSN_TouchupBrush* brush = c.Type < 0 ? static_cast<TKSN_TouchupBrush*>(bleed) : etc;
        if (c.Type >= 0) etc->SetBlendType(c.Type);
        std::vector<TResult> results[2];
        std::vector<std::vector<unsigned char>> more[2];
        int64_t scanned[2][2] = {}, copied[2][2] = {};
        for (int skip : {0, 1}) {
            MakeGrid(48, 320, c.Seams != kNone);
            if (c.Seams == kTouching || c.Seams == kTouchingUnflagged) {
                const int v = 49 * 49;
                for (int j = 0; j <= 48; ++j)
                    for (int i = 24; i <= 48; ++i)
                        Mesh->tVertices[2 * (v + j * 49 + i)] = 0.45f + 0.8f * (1.0f - float(i) / 48.0f);
            }
            if (c.Seams == kTouchingUnflagged)
                for (int p = 0; p < Mesh->polygonCount; ++p) Mesh->PolygonFlags[p] &= ~0x10000000u;
            if (c.CornersOnCentres)
                for (int k = 0; k < Mesh->tVertexCount; ++k) Mesh->tVertices[2 * k + 1] += 0.5f / 320.0f;
            Project->AntiAliasPaint = c.AntiAlias;
            // A third map, masked, after the colour and specular maps.
            TQORMaterialMapSource* bump = Project->CreateMapSource();
            bump->Initialize(320, 320, const_cast<float*>(grey));
            bump->GetAlphaMask().SetDimensions(320, 320, 1);
            bump->GetAlphaMask().ClearToValue(200);
            Project->PaintBump = true;
            Project->AssignMapToMaterialChannel(Mesh, bump, Skin, "Bump");
            for (TQORMaterialMap* binding : *Mesh->MaterialMaps) binding->RelevantToPainting = true;
            for (TQORMaterialMapSource* map : {Color, Specular, bump}) {
                // Specks, and the overdraw the bleed reads: the inside of every fourth column of texels.
                for (int i = 0; i < 320 * 320 * 3; i += 3 * 41) map->GetPixels()[i] = static_cast<unsigned char>(i);
                map->GetOverdrawMap().SetDimensions(320, 320, 1);
                for (int i = 0; i < 320 * 320; ++i) map->GetOverdrawMap().GetPixels()[i] = i % 4 ? 255 : 0;
            }
            Mesh->BuildOctree();
            TouchupApplyOptions.Pool = Eight.get();
            TouchupApplyOptions.SkipBlankTriangles = skip;
            QORSetRandomSeed(2026);
            // The case's stroke, then a vertical band on the same mesh after
            // something else wrote over the coverage bytes.
            for (int stroke = 0; stroke < 2; ++stroke) {
                if (stroke == 1) {
                    TKSN_DepthBuffer* coverage = KSN_PaintCoverageBuffer();
                    std::fill(coverage->GetDataUC(), coverage->GetDataUC() + size_t(coverage->width) * coverage->height, 7);
                    DrawOverlay(false);
                    if (c.MoveUVs)
                        for (int k = 0; k < Mesh->tVertexCount; ++k) Mesh->tVertices[2 * k] += 1.5f / 320.0f;
                } else if (c.Overlay == kEllipse) {
                    FillEllipseOverlay(20);
                } else if (c.Overlay == kBand) {
                    DrawOverlay(true);
                } else if (c.Overlay == kLeft) {
                    TQORImageMap& overlay = Project->PaintOverlay;
                    overlay.SetDimensions(301, 203, 1);
                    for (int y = 0; y < 203; ++y)
                        for (int x = 0; x < 301; ++x) overlay.GetPixels()[y * 301 + x] = x < 165 ? 255 : 0;
                } else {
                    TQORImageMap& overlay = Project->PaintOverlay;
                    overlay.SetDimensions(301, 203, 1);
                    std::fill(overlay.GetPixels(), overlay.GetPixels() + 301 * 203, 0);
                    if (c.Overlay == kDotTopLeft) overlay.GetPixels()[0] = 255;
                    if (c.Overlay == kDotBottomRight) overlay.GetPixels()[301 * 203 - 1] = 255;
                    if (c.Overlay == kDotMiddle) overlay.GetPixels()[101 * 301 + 150] = 255;
                }
                std::fill(brush->StrokeBox, brush->StrokeBox + 2, -1.0f);
                std::fill(brush->StrokeBox + 2, brush->StrokeBox + 4, 1.0f);
                // A stroke that records nothing leaves no step of its own to read back.
                Project->EmptyUndoStack();
                Project->BeforePaint("Paint");
                brush->ApplyPaint(Mesh, View);
                Project->AfterPaint();
                scanned[skip][stroke] = TouchupPassTimes.ScannedTriangles;
                copied[skip][stroke] = TouchupPassTimes.CopiedTexels;
                results[skip].push_back(Capture());
                // The third map, its mask, and the coverage bytes the pass leaves (the whole buffer).
                std::vector<unsigned char> bytes(bump->GetPixels(), bump->GetPixels() + 320 * 320 * 3);
                bytes.insert(bytes.end(), bump->GetAlphaMaskPixels(), bump->GetAlphaMaskPixels() + 320 * 320);
                TKSN_DepthBuffer* coverage = KSN_PaintCoverageBuffer();
                bytes.insert(bytes.end(), coverage->GetDataUC(),
                             coverage->GetDataUC() + size_t(coverage->width) * size_t(coverage->height));
                more[skip].push_back(bytes);
            }
        }
        TouchupApplyOptions.SkipBlankTriangles = true;
        for (int stroke = 0; stroke < 2; ++stroke) {
            SCOPED_TRACE(stroke == 0 ? "first stroke" : "second stroke");
            const TResult &plain = results[0][size_t(stroke)], &fast = results[1][size_t(stroke)];
            EXPECT_EQ(fast.Color, plain.Color);
            EXPECT_EQ(fast.Mask, plain.Mask);
            EXPECT_EQ(fast.Specular, plain.Specular);
            EXPECT_TRUE(more[1][size_t(stroke)] == more[0][size_t(stroke)]) << "third map, its mask and the coverage bytes";
            EXPECT_EQ(fast.Flags, plain.Flags);
            ASSERT_EQ(fast.Blocks.size(), plain.Blocks.size());
            for (size_t k = 0; k < plain.Blocks.size(); ++k)
                if (k % 6 != 0) {
                    EXPECT_EQ(fast.Blocks[k], plain.Blocks[k]) << k;
                }
            // With edge bands the coverage decides, and every map scans every triangle.
            if (c.Seams == kNone) {
                EXPECT_LT(scanned[1][stroke], scanned[0][stroke]) << "later maps skip triangles under blank overlay";
            }
            // The window filters read around their texel: their copies reach as far as the plain rule's.
            const bool window = c.Type == KSN_BLEND_PIXEL_BLUR || c.Type == 29;
            if (c.Seams == kNone && !window) {
                EXPECT_LT(copied[1][stroke], copied[0][stroke]) << "the copies cover the painting triangles' cells";
            } else {
                EXPECT_EQ(copied[1][stroke], copied[0][stroke]);
            }
        }
        EXPECT_EQ(results[0][0].Blocks.empty(), c.Overlay == kEmpty) << "the stroke painted, unless its overlay is empty";
    }
}

// The later maps of a stroke that take the first map's runs paint what
// their own scan paints, on one thread and eight: colour and specular maps
// the same size, a third masked map the same size or not, and a second
// stroke on the same geometry under a fainter overlay of the same shape,
// which must not take the first stroke's runs.
TEST_F(TouchupApplyTest, LaterMapsTakingTheFirstMapsRunsPaintWhatTheirOwnScanPaints)
{
    struct Case {
        const char* Name;
        int Type;
        bool Ellipse, AntiAlias;
        int BumpSize;
        bool Replays;   // some triangle takes an earlier map's runs
    };
    const Case cases[] = {
        {"replace, ellipse", KSN_BLEND_REPLACE, true, true, 200, true},
        {"replace, band, point samples", KSN_BLEND_REPLACE, false, false, 200, true},
        // The bump map's binding comes between the colour and specular
        // maps': the specular map's geometry and bands are made anew after
        // it, and nothing replays.
        {"replace, third map another size", KSN_BLEND_REPLACE, true, true, 150, false},
        {"erase", KSN_BLEND_ERASE, false, true, 200, true},
        {"multiply", KSN_BLEND_MULTIPLY, true, true, 200, true},
        {"noise (draws per texel)", KSN_BLEND_NOISE, true, true, 200, false},
    };
    auto* etc = new TKSN_TouchupEtcBrush;
    Tools.push_back(etc);
    etc->SetStrength(0.7f);
    const float grey[3] = {0.25f, 0.5f, 0.75f};
    for (const Case& c : cases)
        for (TThreadCruncher* pool : {One.get(), Eight.get()}) {
            SCOPED_TRACE(testing::Message() << c.Name << (pool == One.get() ? ", one thread" : ", eight threads"));
            etc->SetBlendType(c.Type);
            std::vector<TResult> results[2];
            std::vector<std::vector<unsigned char>> more[2];
            int64_t replayed[2][2] = {};
            for (int replay : {0, 1}) {
                MakeGrid(40, 200);
                TQORMaterialMapSource* bump = Project->CreateMapSource();
                bump->Initialize(c.BumpSize, c.BumpSize, const_cast<float*>(grey));
                bump->GetAlphaMask().SetDimensions(c.BumpSize, c.BumpSize, 1);
                bump->GetAlphaMask().ClearToValue(200);
                Project->PaintBump = true;
                Project->AssignMapToMaterialChannel(Mesh, bump, Skin, "Bump");
                for (TQORMaterialMap* binding : *Mesh->MaterialMaps) binding->RelevantToPainting = true;
                for (TQORMaterialMapSource* map : {Color, Specular, bump}) {
                    const int bytes = map->GetWidth() * map->GetHeight() * 3;
                    for (int i = 0; i < bytes; i += 3 * 37) map->GetPixels()[i] = static_cast<unsigned char>(i);
                }
                Mesh->BuildOctree();
                Project->AntiAliasPaint = c.AntiAlias;
                TouchupApplyOptions.Pool = pool;
                TouchupApplyOptions.ReplayRunsAcrossMaps = replay != 0;
                QORSetRandomSeed(11);
                for (int stroke = 0; stroke < 2; ++stroke) {
                    if (c.Ellipse)
                        FillEllipseOverlay(20);
                    else
                        DrawOverlay(true);
                    if (stroke == 1) {
                        // Paint where the first stroke painted, fainter: the
                        // same triangles may paint and the bands fall alike.
                        TQORImageMap& overlay = Project->PaintOverlay;
                        unsigned char* p = overlay.GetPixels();
                        for (int i = 0; i < overlay.GetWidth() * overlay.GetHeight(); ++i)
                            p[i] = static_cast<unsigned char>(p[i] ? p[i] / 2 + 1 : 0);
                    }
                    std::fill(etc->StrokeBox, etc->StrokeBox + 2, -1.0f);
                    std::fill(etc->StrokeBox + 2, etc->StrokeBox + 4, 1.0f);
                    Project->BeforePaint("Paint");
                    etc->ApplyPaint(Mesh, View);
                    Project->AfterPaint();
                    replayed[replay][stroke] = TouchupPassTimes.ReplayedTriangles;
                    results[replay].push_back(Capture());
                    const size_t texels = size_t(c.BumpSize) * size_t(c.BumpSize);
                    std::vector<unsigned char> bytes(bump->GetPixels(), bump->GetPixels() + texels * 3);
                    bytes.insert(bytes.end(), bump->GetAlphaMaskPixels(), bump->GetAlphaMaskPixels() + texels);
                    TKSN_DepthBuffer* coverage = KSN_PaintCoverageBuffer();
                    bytes.insert(bytes.end(), coverage->GetDataUC(),
                                 coverage->GetDataUC() + size_t(coverage->width) * size_t(coverage->height));
                    more[replay].push_back(bytes);
                }
            }
            for (int stroke = 0; stroke < 2; ++stroke) {
                SCOPED_TRACE(stroke == 0 ? "first stroke" : "second stroke");
                const TResult &plain = results[0][size_t(stroke)], &replayedResult = results[1][size_t(stroke)];
                EXPECT_EQ(replayedResult.Color, plain.Color);
                EXPECT_EQ(replayedResult.Mask, plain.Mask);
                EXPECT_EQ(replayedResult.Specular, plain.Specular);
                EXPECT_TRUE(more[1][size_t(stroke)] == more[0][size_t(stroke)]) << "third map, its mask and the coverage bytes";
                EXPECT_EQ(replayedResult.Flags, plain.Flags);
                ASSERT_EQ(replayedResult.Blocks.size(), plain.Blocks.size());
                for (size_t k = 0; k < plain.Blocks.size(); ++k)
                    if (k % 6 != 0) {
                        EXPECT_EQ(replayedResult.Blocks[k], plain.Blocks[k]) << k;
                    }
                EXPECT_EQ(replayed[0][stroke], 0);
                EXPECT_EQ(replayed[1][stroke] > 0, c.Replays);
            }
            EXPECT_FALSE(results[0][0].Blocks.empty()) << "the stroke painted";
        }
}

// Bands that copy their own rows right before scanning them paint what the
// plain rule paints (the whole region copied before any band), on one thread
// and eight: the first stroke clears the coverage, the second on the same
// geometry restores it on the first map and keeps it on the later ones, the
// third after the coverage bytes were overwritten. The pre-stroke copies are
// scribbled over before every stroke, so a row read before its copy shows.
TEST_F(TouchupApplyTest, BandsCopyingTheirOwnRowsPaintWhatThePlainCopyPaints)
{
    struct Case {
        const char* Name;
        int Type;
        bool Seams, Ellipse, AntiAlias, Whole;
        bool Fuses;   // every kernel reads its own texel only
    };
    const Case cases[] = {
        {"replace, ellipse", KSN_BLEND_REPLACE, false, true, true, false, true},
        {"replace, band, point samples", KSN_BLEND_REPLACE, false, false, false, false, true},
        {"replace, whole maps", KSN_BLEND_REPLACE, false, true, true, true, true},
        {"noise", KSN_BLEND_NOISE, false, true, true, false, true},
        {"erase (reads the mask copy)", KSN_BLEND_ERASE, false, false, true, false, true},
        {"multiply on seams (edge bands)", KSN_BLEND_MULTIPLY, true, true, true, false, true},
        {"pixel blur (reads around its texel)", KSN_BLEND_PIXEL_BLUR, false, true, true, false, false},
    };
    auto* etc = new TKSN_TouchupEtcBrush;
    Tools.push_back(etc);
    etc->SetStrength(0.7f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        etc->SetBlendType(c.Type);
        struct Run {
            TThreadCruncher* Pool;
            bool Fuse;
        };
        std::vector<std::vector<TResult>> results;
        std::vector<std::vector<std::vector<unsigned char>>> coverages;
        for (const Run run : {Run{One.get(), false}, Run{One.get(), true}, Run{Eight.get(), true}}) {
            MakeGrid(40, 200, c.Seams);
            for (TQORMaterialMapSource* map : {Color, Specular})
                for (int i = 0; i < 200 * 200 * 3; i += 3 * 37) map->GetPixels()[i] = static_cast<unsigned char>(i);
            Project->AntiAliasPaint = c.AntiAlias;
            TouchupApplyOptions.Pool = run.Pool;
            TouchupApplyOptions.FuseCopiesWithScan = run.Fuse;
            TouchupApplyOptions.WholeMaps = c.Whole;
            QORSetRandomSeed(7);
            results.emplace_back();
            coverages.emplace_back();
            for (int stroke = 0; stroke < 3; ++stroke) {
                SCOPED_TRACE(stroke);
                if (c.Ellipse)
                    FillEllipseOverlay(20);
                else
                    DrawOverlay(true);
                std::fill(etc->StrokeBox, etc->StrokeBox + 2, -1.0f);
                std::fill(etc->StrokeBox + 2, etc->StrokeBox + 4, 1.0f);
                if (stroke == 2) {
                    TKSN_DepthBuffer* coverage = KSN_PaintCoverageBuffer();
                    std::fill(coverage->GetDataUC(), coverage->GetDataUC() + size_t(coverage->width) * coverage->height, 9);
                }
                if (PaintSourcePixels) {
                    std::fill(PaintSourcePixels, PaintSourcePixels + size_t(PaintSourceWidth) * PaintSourceHeight * 3, 0x5A);
                    std::fill(PaintSourceMask, PaintSourceMask + size_t(PaintSourceWidth) * PaintSourceHeight, 0xA5);
                }
                Project->BeforePaint("Paint");
                etc->ApplyPaint(Mesh, View);
                Project->AfterPaint();
                EXPECT_EQ(TouchupPassTimes.BandCopiedTexels > 0, run.Fuse && c.Fuses);
                results.back().push_back(Capture());
                TKSN_DepthBuffer* coverage = KSN_PaintCoverageBuffer();
                coverages.back().emplace_back(coverage->GetDataUC(),
                                              coverage->GetDataUC() + size_t(coverage->width) * coverage->height);
            }
        }
        for (size_t i = 1; i < results.size(); ++i)
            for (size_t stroke = 0; stroke < 3; ++stroke) {
                SCOPED_TRACE(testing::Message() << "run " << i << ", stroke " << stroke);
                const TResult &plain = results[0][stroke], &fused = results[i][stroke];
                EXPECT_EQ(fused.Color, plain.Color);
                EXPECT_EQ(fused.Mask, plain.Mask);
                EXPECT_EQ(fused.Specular, plain.Specular);
                EXPECT_EQ(fused.Flags, plain.Flags);
                EXPECT_TRUE(coverages[i][stroke] == coverages[0][stroke]) << "coverage bytes";
                ASSERT_EQ(fused.Blocks.size(), plain.Blocks.size());
                for (size_t k = 0; k < plain.Blocks.size(); ++k)
                    if (k % 6 != 0) {
                        EXPECT_EQ(fused.Blocks[k], plain.Blocks[k]) << k;
                    }
            }
        EXPECT_FALSE(results[0][0].Blocks.empty()) << "the stroke painted";
    }
}

// Bands cut after the row the fewest triangles cross paint what bands cut
// where they first hold their share paint (any cut gives a texel its
// triangles in the same order), and set up fewer triangles twice.
TEST_F(TouchupApplyTest, BandsEndingWhereFewestTrianglesCrossPaintTheSameBytes)
{
    struct Case {
        const char* Name;
        int Type;
        bool Seams, Ellipse, Horizontal;
    };
    const Case cases[] = {
        {"replace, ellipse", KSN_BLEND_REPLACE, false, true, true},
        {"replace, horizontal band", KSN_BLEND_REPLACE, false, false, true},
        {"replace, vertical band", KSN_BLEND_REPLACE, false, false, false},
        {"erase", KSN_BLEND_ERASE, false, false, true},
        {"multiply on seams (edge bands)", KSN_BLEND_MULTIPLY, true, true, true},
    };
    auto* etc = new TKSN_TouchupEtcBrush;
    Tools.push_back(etc);
    etc->SetStrength(0.7f);
    int64_t visits[2] = {0, 0};   // plain cut, fewest crossings
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        etc->SetBlendType(c.Type);
        std::vector<TResult> results[2];
        std::vector<std::vector<unsigned char>> coverages[2];
        for (int fewest : {0, 1}) {
            MakeGrid(96, 384, c.Seams);
            TouchupApplyOptions.Pool = Eight.get();
            TouchupApplyOptions.CutAtFewestCrossings = fewest;
            for (int stroke = 0; stroke < 2; ++stroke) {
                if (c.Ellipse)
                    FillEllipseOverlay(20);
                else
                    DrawOverlay(c.Horizontal);
                std::fill(etc->StrokeBox, etc->StrokeBox + 2, -1.0f);
                std::fill(etc->StrokeBox + 2, etc->StrokeBox + 4, 1.0f);
                Project->BeforePaint("Paint");
                etc->ApplyPaint(Mesh, View);
                Project->AfterPaint();
                visits[fewest] += TouchupPassTimes.ScannedTriangles;
                results[fewest].push_back(Capture());
                TKSN_DepthBuffer* coverage = KSN_PaintCoverageBuffer();
                coverages[fewest].emplace_back(coverage->GetDataUC(),
                                               coverage->GetDataUC() + size_t(coverage->width) * coverage->height);
            }
        }
        for (size_t stroke = 0; stroke < 2; ++stroke) {
            SCOPED_TRACE(stroke);
            const TResult &plain = results[0][stroke], &fewest = results[1][stroke];
            EXPECT_EQ(fewest.Color, plain.Color);
            EXPECT_EQ(fewest.Mask, plain.Mask);
            EXPECT_EQ(fewest.Specular, plain.Specular);
            EXPECT_EQ(fewest.Flags, plain.Flags);
            EXPECT_TRUE(coverages[1][stroke] == coverages[0][stroke]) << "coverage bytes";
            ASSERT_EQ(fewest.Blocks.size(), plain.Blocks.size());
            for (size_t k = 0; k < plain.Blocks.size(); ++k)
                if (k % 6 != 0) {
                    EXPECT_EQ(fewest.Blocks[k], plain.Blocks[k]) << k;
                }
        }
        EXPECT_FALSE(results[0][0].Blocks.empty()) << "the stroke painted";
    }
    EXPECT_LT(visits[1], visits[0]) << "fewer triangles met by two bands";
}

// A stroke's pass storage is kept for the next stroke, but its corners are
// made again: a second stroke on the same mesh after its UVs moved paints
// what the same stroke paints on a fresh mesh with those UVs and bytes (the
// brush and its inputs stay the same, so only the mesh has changed).
TEST_F(TouchupApplyTest, NextStrokeOnAnEditedMeshPaintsItsNewUVs)
{
    auto moveUVs = [&] {
        for (int k = 0; k < Mesh->tVertexCount; ++k) Mesh->tVertices[2 * k] = 0.1f + 0.7f * Mesh->tVertices[2 * k];
    };
    std::vector<std::vector<unsigned char>> results;
    for (bool sameMesh : {true, false}) {
        MakeGrid(16, 256);
        DrawOverlay(true);
        DriveStroke();
        if (!sameMesh) {
            const std::vector<unsigned char> color(Color->GetPixels(), Color->GetPixels() + 256 * 256 * 3);
            const std::vector<unsigned char> mask(Color->GetAlphaMaskPixels(), Color->GetAlphaMaskPixels() + 256 * 256);
            const std::vector<unsigned char> specular(Specular->GetPixels(), Specular->GetPixels() + 256 * 256 * 3);
            MakeGrid(16, 256);
            std::copy(color.begin(), color.end(), Color->GetPixels());
            std::copy(mask.begin(), mask.end(), Color->GetAlphaMaskPixels());
            std::copy(specular.begin(), specular.end(), Specular->GetPixels());
        }
        moveUVs();
        DrawOverlay(false);
        DriveStroke();
        const TResult r = Capture();
        std::vector<unsigned char> bytes = r.Color;
        bytes.insert(bytes.end(), r.Mask.begin(), r.Mask.end());
        bytes.insert(bytes.end(), r.Specular.begin(), r.Specular.end());
        results.push_back(bytes);
    }
    EXPECT_EQ(results[0], results[1]);
}

// A stroke on the mesh and view of the last stroke keeps that stroke's
// corner records only while nothing they were made from changed: after each
// edit the second stroke paints, flags and records what a stroke that makes
// its records again does.
TEST_F(TouchupApplyTest, NextStrokeKeepsCornersOnlyWhileMeshAndViewStayTheSame)
{
    struct TEdit {
        const char* Name;
        std::function<void()> Apply;
    };
    constexpr int vertex = 8 * 17 + 8;   // the vertex at the grid's middle, under both soft overlays
    const TEdit edits[] = {
        {"nothing", [] {}},
        {"a resolved position", [this] { Mesh->resolvedVertices[3 * vertex] += 0.03f; }},
        {"a texture vertex", [this] { Mesh->tVertices[2 * vertex + 1] += 0.02f; }},
        {"a corner's vertex", [this] { Mesh->Polygons[7 * 16 + 7].Points[2].V = 0; }},
        {"a corner's texture vertex", [this] { Mesh->Polygons[7 * 16 + 7].Points[2].VT = vertex + 1; }},
        {"a corner without a texture vertex", [this] { Mesh->Polygons[7 * 16 + 7].Points[0].VT = -1; }},
        {"the view", [this] { KSN_GetViewportMatrix(View)[0] = 0.9f; }},
    };
    // Set before both strokes: polygons that only one map's pass lists,
    // hidden ones, and one whose corners cannot be made.
    const TEdit befores[] = {
        {"nothing before", [] {}},
        {"mixed materials, hidden and cornerless polygons",
         [this] {
             TQORMaterial* colourOnly = KSN_NewMaterial("Colour only");
             Mesh->Materials->AddItem(colourOnly);
             Project->AssignMapToMaterialChannel(Mesh, Color, colourOnly, "Color");
             for (TQORMaterialMap* binding : *Mesh->MaterialMaps) binding->RelevantToPainting = true;
             for (int k = 0; k < Mesh->polygonCount; ++k) {
                 if (k % 5 == 1) Mesh->Polygons[k].Material = 1;
                 if (k % 7 == 3) Mesh->Polygons[k].Material = 9;
                 if (k % 11 == 4) Mesh->PolygonFlags[k] |= 0x1u;
             }
             Mesh->Polygons[6 * 16 + 9].Points[1].VT = -1;
         }},
    };
    for (const TEdit& before : befores)
        for (const TEdit& edit : edits) {
            SCOPED_TRACE(before.Name);
            SCOPED_TRACE(edit.Name);
            std::vector<TResult> results;
            for (bool keep : {true, false}) {   // the kept and block-made lists, then the plain rule
                TouchupApplyOptions.KeepCornersBetweenStrokes = keep;
                TouchupApplyOptions.ListsInBlocks = keep;
                float* m = KSN_GetViewportMatrix(View);
                for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
                MakeGrid(16, 256);
                before.Apply();
                // Soft overlays of one size, so that a corner sampling elsewhere paints other bytes.
                Brush->StrokeBox[0] = Brush->StrokeBox[1] = -1.0f;
                Brush->StrokeBox[2] = Brush->StrokeBox[3] = 1.0f;
                FillEllipseOverlay(40);
                DriveStroke();
                edit.Apply();
                FillEllipseOverlay(60);
                DriveStroke();
                results.push_back(Capture());
                // Each run has maps of its own: their IDs differ.
                for (size_t i = 0; i < results.back().Blocks.size(); i += 6) results.back().Blocks[i] = 0;
            }
            EXPECT_FALSE(results[0].Blocks.empty());
            EXPECT_EQ(results[0].Color, results[1].Color);
            EXPECT_EQ(results[0].Mask, results[1].Mask);
            EXPECT_EQ(results[0].Specular, results[1].Specular);
            EXPECT_EQ(results[0].Flags, results[1].Flags);
            EXPECT_EQ(results[0].Blocks, results[1].Blocks);
        }
}

TEST_F(TouchupApplyTest, StrokePaintsInsideAndUndoRestoresEveryByte)
{
    MakeGrid(32, 128);
    DrawOverlay(true);
    const TResult before = Capture();
    DriveStroke();
    const TResult after = Capture();
    // Inside the band the colour is exact, on both maps; Color's mask becomes 255.
    const unsigned char* c = Color->GetPixels() + (64 * 128 + 64) * 3;
    EXPECT_EQ(c[0], 255);
    EXPECT_EQ(c[1], 127);
    EXPECT_EQ(c[2], 0);
    EXPECT_EQ(Color->GetAlphaMaskPixels()[64 * 128 + 64], 255);
    const unsigned char* s = Specular->GetPixels() + (64 * 128 + 64) * 3;
    EXPECT_EQ(s[0], 255);
    EXPECT_EQ(s[1], 127);
    // Far from the band nothing changes.
    EXPECT_EQ(std::vector<unsigned char>(after.Color.begin(), after.Color.begin() + 128 * 3 * 20),
              std::vector<unsigned char>(before.Color.begin(), before.Color.begin() + 128 * 3 * 20));
    EXPECT_FALSE(after.Blocks.empty());

    Project->Undo();
    const TResult undone = Capture();
    EXPECT_EQ(undone.Color, before.Color);
    EXPECT_EQ(undone.Mask, before.Mask);
    EXPECT_EQ(undone.Specular, before.Specular);
}

// One hard dab of radius 20 overlay pixels at the centre; the overlay is as
// large as the maps, so an overlay pixel is a texel.
void DrawDab(int size, float radius)
{
    TQORImageMap& overlay = Project->PaintOverlay;
    overlay.SetDimensions(size, size, 1);
    unsigned char* p = overlay.GetPixels();
    const float c = 0.5f * float(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            p[y * size + x] = std::hypot(float(x) + 0.5f - c, float(y) + 0.5f - c) <= radius ? 255 : 0;
}

float DistanceFromCentre(int x, int y, int size)
{
    return std::hypot(float(x) + 0.5f - 0.5f * float(size), float(y) + 0.5f - 0.5f * float(size));
}

TEST_F(TouchupApplyTest, HardDabPaintsExactlyInsideAndNothingPastItsEdge)
{
    constexpr int kSize = 128;
    constexpr float kRadius = 20.0f;
    MakeGrid(16, kSize);
    DrawDab(kSize, kRadius);
    std::fill(Brush->StrokeBox, Brush->StrokeBox + 2, -1.0f);
    std::fill(Brush->StrokeBox + 2, Brush->StrokeBox + 4, 1.0f);
    const TResult before = Capture();
    DriveStroke();
    const TResult after = Capture();
    int inside = 0, outside = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float d = DistanceFromCentre(x, y, kSize);
            const size_t i = size_t(y) * kSize + size_t(x);
            if (d <= kRadius - 2.0f) {
                ++inside;
                SCOPED_TRACE(testing::Message() << "inside texel " << x << "," << y);
                for (const std::vector<unsigned char>* map : {&after.Color, &after.Specular}) {
                    ASSERT_EQ((*map)[i * 3], 255);
                    ASSERT_EQ((*map)[i * 3 + 1], 127);
                    ASSERT_EQ((*map)[i * 3 + 2], 0);
                }
                ASSERT_EQ(after.Mask[i], 255);
            } else if (d > kRadius + 2.0f) {
                ++outside;
                SCOPED_TRACE(testing::Message() << "outside texel " << x << "," << y);
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(after.Color[i * 3 + size_t(c)], before.Color[i * 3 + size_t(c)]);
                    ASSERT_EQ(after.Specular[i * 3 + size_t(c)], before.Specular[i * 3 + size_t(c)]);
                }
                ASSERT_EQ(after.Mask[i], before.Mask[i]);
            }
        }
    EXPECT_GT(inside, 900);
    EXPECT_GT(outside, 10000);
}

// The brush strength scaled by the selection: weight 0.5 everywhere makes
// black half way to the colour, truncated (255 x 0.5 -> 127, 127 x 127 / 255 -> 63).
TEST_F(TouchupApplyTest, SelectionWeightScalesThePaint)
{
    MakeGrid(8, 64);
    DrawOverlay(true);
    std::fill(Specular->GetPixels(), Specular->GetPixels() + 64 * 64 * 3, 0);
    for (int v = 0; v < Mesh->vertexCount; ++v) Mesh->SetVSelect(v, 0.5f);
    Project->PaintOnSelectionOnly = true;
    DriveStroke();
    Project->PaintOnSelectionOnly = false;
    const unsigned char* s = Specular->GetPixels() + (32 * 64 + 32) * 3;
    EXPECT_EQ(s[0], 127);
    EXPECT_EQ(s[1], 63);
    EXPECT_EQ(s[2], 0);
}

// Under smart culling a corner's strength is the overlay worker's weight for
// the vertices it marked, and 0 for the rest. The mesh's culled values play no
// part: no culler fills them under smart culling, so whatever an earlier
// culling run left there (here -1, "not computed yet") must not reach the paint.
TEST_F(TouchupApplyTest, SmartCullingPaintsWithTheWorkersWeightsNotTheMeshsCulledValues)
{
    struct TCase {
        float Weight;
        bool Marked;
        unsigned char Red, Green;   // the specular texel under the band's middle
    } const cases[] = {{1.0f, true, 255, 127}, {0.5f, true, 127, 63}, {0.0f, true, 0, 0}, {1.0f, false, 0, 0}};
    const bool ownWorker = OverlayWorkhorse == nullptr;
    if (ownWorker) OverlayWorkhorse = new TOverlay_Workhorse();
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "weight " << c.Weight << (c.Marked ? " marked" : " unmarked"));
        MakeGrid(8, 64);
        DrawOverlay(true);
        std::fill(Specular->GetPixels(), Specular->GetPixels() + 64 * 64 * 3, 0);
        Project->EffectiveCullingMethod = KSN_CULLING_SMART;
        ASSERT_NE(Mesh->VertexCulledValues, nullptr);
        std::fill(Mesh->VertexCulledValues, Mesh->VertexCulledValues + Mesh->GetVCount(), -1.0f);
        Mesh->StartUsingCFlags(eCFlag_Channel_Overlay);
        OverlayWorkhorse->SmartCullingWeights.clear();
        std::vector<float>& weights = OverlayWorkhorse->SmartCullingWeights[Mesh];
        weights.assign(size_t(Mesh->GetVCount()), c.Weight);
        if (c.Marked) {
            for (int v = 0; v < Mesh->GetVCount(); ++v) Mesh->CFlag_FlagVertex(eCFlag_Channel_Overlay, v);
            for (int p = 0; p < Mesh->GetPCount(); ++p) Mesh->CFlag_FlagPolygon(eCFlag_Channel_Overlay, p);
        }
        DriveStroke();
        const unsigned char* s = Specular->GetPixels() + (32 * 64 + 32) * 3;
        EXPECT_EQ(s[0], c.Red);
        EXPECT_EQ(s[1], c.Green);
        EXPECT_EQ(s[2], 0);
    }
    OverlayWorkhorse->SmartCullingWeights.clear();
    Project->EffectiveCullingMethod = 0;
    if (ownWorker) {
        delete OverlayWorkhorse;
        OverlayWorkhorse = nullptr;
    }
}

TEST_F(TouchupApplyTest, LockedPolygonsKeepTheirTexels)
{
    MakeGrid(8, 64);
    DrawOverlay(true);
    const TResult before = Capture();
    ASSERT_NE(Project->PolygonLayers[0], nullptr);
    Project->PolygonLayers[0]->Locked = true;   // "All Polygons"
    Project->UpdateLockedLayers();
    DriveStroke();
    const TResult locked = Capture();
    EXPECT_EQ(locked.Color, before.Color);
    EXPECT_EQ(locked.Mask, before.Mask);
    EXPECT_EQ(locked.Specular, before.Specular);

    Project->PolygonLayers[0]->Locked = false;
    Project->UpdateLockedLayers();
    DriveStroke();
    EXPECT_NE(Capture().Color, before.Color) << "unlocked, the same stroke paints";
}

// Between two applications of one stroke a map grows to 2048 x 2048 or goes
// away: the grown map is painted at its new size (the copies grow with it),
// the gone one is skipped, and nothing is written past any buffer (the
// AddressSanitizer build runs this too).
TEST_F(TouchupApplyTest, MapResizedOrDeletedMidStrokeIsPaintedAtItsSizeOrSkipped)
{
    MakeGrid(8, 256);
    DrawOverlay(true);
    Project->BeforePaint("Paint");
    Brush->ApplyPaint(Mesh, View);
    const std::vector<unsigned char> specularPainted(Specular->GetPixels(), Specular->GetPixels() + 256 * 256 * 3);
    EXPECT_EQ(specularPainted[(128 * 256 + 128) * 3], 255);

    const float grey[3] = {0.25f, 0.5f, 0.75f};
    Color->Initialize(2048, 2048, const_cast<float*>(grey));
    Color->GetAlphaMask().SetDimensions(2048, 2048, 1);
    Color->GetAlphaMask().ClearToValue(128);
    (*Mesh->MaterialMaps)[1]->SetMapSource(0);   // Specular's binding loses its map
    Brush->ApplyPaint(Mesh, View);
    Project->AfterPaint();

    ASSERT_EQ(Color->GetWidth(), 2048);
    const unsigned char* centre = Color->GetPixels() + (size_t(1024) * 2048 + 1024) * 3;
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], 127);
    EXPECT_EQ(centre[2], 0);
    EXPECT_EQ(Color->GetAlphaMaskPixels()[size_t(1024) * 2048 + 1024], 255);
    const unsigned char* corner = Color->GetPixels() + (size_t(10) * 2048 + 10) * 3;
    EXPECT_EQ(corner[0], 63) << "far from the band the grown map keeps its grey";
    EXPECT_EQ(std::vector<unsigned char>(Specular->GetPixels(), Specular->GetPixels() + 256 * 256 * 3), specularPainted)
        << "the map without a binding is not touched again";
}

// Two UV islands mirrored about u = 0.5 under a band of full paint across
// the view: polygons at the seam paint over their edges, 2 texels past the
// island and not 3, and each texel of the left island's rows inside the band
// equals its mirror on the right.
TEST_F(TouchupApplyTest, SeamPaintReachesTwoTexelsPastTheIslandAndMirrorsMatch)
{
    constexpr int kN = 16, kSize = 128;
    MakeGrid(kN, kSize, true);
    const int seamPolygon = 8 * kN + kN / 2 - 1;   // row 8, left of the seam
    ASSERT_NE(Mesh->PolygonFlags[seamPolygon] & 0x10000000u, 0u) << "the seam polygon paints over its edges";
    ASSERT_EQ(Mesh->PolygonFlags[8 * kN + 4] & 0x10000000u, 0u) << "an inner polygon does not";
    DrawOverlay(true);
    const TResult before = Capture();
    DriveStroke();
    const TResult after = Capture();
    const int y = kSize / 2;
    auto red = [&](const TResult& r, int x) { return r.Color[(size_t(y) * kSize + size_t(x)) * 3]; };
    // The left island ends at u = 0.45, x = 57.6 texels: texel centres 58.5
    // and 59.5 lie within 2 texels of it, 60.5 does not.
    EXPECT_EQ(red(after, 57), 255);
    EXPECT_EQ(red(after, 58), 255);
    EXPECT_EQ(red(after, 59), 255);
    EXPECT_EQ(red(after, 60), red(before, 60));
    EXPECT_EQ(red(after, 63), red(before, 63));
    // The right island starts at x = 70.4: 68 is painted, 67 is not.
    EXPECT_EQ(red(after, 67), red(before, 67));
    EXPECT_EQ(red(after, 68), 255);
    for (int row = y - 10; row <= y + 10; ++row)
        for (int x = 0; x < kSize / 2; ++x) {
            SCOPED_TRACE(testing::Message() << "texel " << x << "," << row);
            const size_t a = (size_t(row) * kSize + size_t(x)) * 3, b = (size_t(row) * kSize + size_t(kSize - 1 - x)) * 3;
            for (int c = 0; c < 3; ++c) ASSERT_EQ(after.Color[a + size_t(c)], after.Color[b + size_t(c)]);
            ASSERT_EQ(after.Mask[a / 3], after.Mask[b / 3]);
        }
}

TEST_F(TouchupApplyTest, MapLayerIsPaintedNotTheMapUnderIt)
{
    MakeGrid(16, 64);
    DrawOverlay(true);
    TKSN_LayerDefinition* layer = Project->MapLayers->CreateNewLayer();
    ASSERT_NE(layer, nullptr);
    Project->MapLayers->SetCurrentLayer(layer);
    TQORMaterialMapSource* layerMap = Color->GetMapLayer(layer, true);
    ASSERT_NE(layerMap, nullptr);
    const std::vector<unsigned char> base(Color->GetPixels(), Color->GetPixels() + 64 * 64 * 3);
    DriveStroke();
    EXPECT_EQ(layerMap->GetPixels()[(32 * 64 + 32) * 3], 255);
    EXPECT_EQ(std::vector<unsigned char>(Color->GetPixels(), Color->GetPixels() + 64 * 64 * 3), base);
}

// A brush that records the fan and answers as told (it reads only the map positions).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
class TFanBrush : public TKSN_ColorBrush {
public:
    bool RasterizeTriangle(KSN_TOUCHUP_RASTER_PARAMS) override
    {
        Corners.push_back({mapP0[0], mapP0[1], mapP1[0], mapP1[1], mapP2[0], mapP2[1]});
        return Answer;
    }
    std::vector<std::vector<float>> Corners;
    bool Answer = false;
};
#pragma GCC diagnostic pop

// The undo blocks are stored in one visit to the store. When it stops
// midway (it can make no new file), the blocks before the one it failed on
// stay in the record in order with their pixels, the rest are dropped, and
// the failure goes on to the caller.
TEST_F(TouchupApplyTest, UndoBlocksTheStoreCannotTakeAreDroppedAndTheOnesBeforeKept)
{
    MakeGrid(4, 256);
    TouchupApplyOptions.Pool = Eight.get();
    const size_t texels = size_t(256) * 256;
    std::vector<unsigned char> source(texels * 3), mask(texels);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 7 + (i >> 9));
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<unsigned char>(i * 13 + (i >> 8));
    unsigned char* const keptPixels = PaintSourcePixels;
    unsigned char* const keptMask = PaintSourceMask;
    const bool keptValid = PaintSourceMaskValid;
    PaintSourcePixels = source.data(), PaintSourceMask = mask.data(), PaintSourceMaskValid = true;
    // Three separate cells (6 x 6 cells of 43 texels): three blocks, each a colour and a mask image.
    auto hitCells = [] {
        PaintGridInitialize(256, 256);
        for (const float u : {0.05f, 0.55f, 0.85f}) {
            const float min[2] = {u, u}, max[2] = {u + 0.01f, u + 0.01f};
            PaintGridHitSquare(min, max);
        }
    };
    struct TBlock {
        int X, Y, W, H;
        std::vector<unsigned char> Color, Alpha;
        bool operator==(const TBlock&) const = default;
    };
    auto blocksOf = [&](TKSN_Undo_Node_Paint& node) {
        std::vector<TBlock> out;
        if (TKSN_Undo_Node_Paint_Map* record = node.GetMapNode(Color, false))
            for (TKSN_Undo_Node_Paint_SparceBlock* block : record->Blocks) {
                const unsigned char* c = block->Color.GetPixels();
                const unsigned char* a = block->Alpha.GetPixels();
                const int w = block->Color.GetWidth(), h = block->Color.GetHeight();
                out.push_back({block->X, block->Y, w, h, {c, c + size_t(w) * h * 3}, {a, a + size_t(w) * h}});
            }
        return out;
    };
    // The blocks of the three cells, in the grid's order, from the source copies.
    std::vector<TBlock> all;
    hitCells();
    for (int n = 0; n < PaintHitGridListCount; ++n) {
        const int cell = PaintHitGridList[n];
        const int c = cell % PaintHitWidth, r = cell / PaintHitWidth;
        const TKSN_PaintGridRect rect = PaintGridCellsToMap(c, c + 1, r, r + 1, 256, 256);
        TBlock b{rect.X0, rect.Y0, rect.X1 - rect.X0, rect.Y1 - rect.Y0, {}, {}};
        for (int y = rect.Y0; y < rect.Y1; ++y) {
            const size_t row = size_t(y) * 256;
            b.Color.insert(b.Color.end(), &source[(row + size_t(rect.X0)) * 3], &source[(row + size_t(rect.X1)) * 3]);
            b.Alpha.insert(b.Alpha.end(), &mask[row + size_t(rect.X0)], &mask[row + size_t(rect.X1)]);
        }
        all.push_back(std::move(b));
    }
    ASSERT_EQ(all.size(), 3u);

    // With a file limit of one byte, only holes take blocks: as many images
    // are stored as there are holes, then the store needs a file. Each case
    // makes its holes from pushes that are written and deleted (a hole left
    // by the case before is taken by one of them); the records are read at
    // the end, so that their slots do not turn into holes.
    struct Case {
        int Holes;
        size_t Kept;
    };
    const Case cases[] = {{0, 0}, {3, 1}, {4, 2}};
    std::vector<std::unique_ptr<TKSN_Undo_Node_Paint>> records;
    for (const Case c : cases) {
        SCOPED_TRACE(c.Holes);
        {
            TQORVirtualMemory_AutoPauseResume written(true);
            std::vector<unsigned> ids;
            for (int i = 0; i < c.Holes; ++i) {
                void* data = QORalloc(1 << 20, false);
                std::memset(data, 0, 1 << 20);
                ids.push_back(0);
                QORVirtualMemory_Push(&data, 1 << 20, &ids.back());
            }
            for (unsigned id : ids) QORVirtualMemory_Delete(id);
        }
        hitCells();
        TKSN_Undo_Node_Paint& stopped = *records.emplace_back(std::make_unique<TKSN_Undo_Node_Paint>());
        QORVirtualMemory_SetFileSizeLimit(1);
        {
            TNoNewFiles noFiles;
            EXPECT_THROW(Brush->SetupUndoForTotalAffectedArea(&stopped, Color), std::logic_error);
        }
        QORVirtualMemory_SetFileSizeLimit(0);
        EXPECT_EQ(stopped.GetMapNode(Color, false) != nullptr, c.Kept > 0) << "no record without a block";
    }
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(blocksOf(*records[i]), std::vector<TBlock>(all.begin(), all.begin() + std::ptrdiff_t(cases[i].Kept)))
            << cases[i].Holes;

    // Where the store takes them all, all three are stored, in the grid's order.
    hitCells();
    TKSN_Undo_Node_Paint whole;
    Brush->SetupUndoForTotalAffectedArea(&whole, Color);
    EXPECT_EQ(blocksOf(whole), all);
    // The copies handed back first: the clean frees the stroke storage too.
    PaintSourcePixels = keptPixels, PaintSourceMask = keptMask, PaintSourceMaskValid = keptValid;
    PaintGridClean();
}

TEST_F(TouchupApplyTest, QuadIsAFanAndAnUnchangedPolygonRecordsNothing)
{
    MakeGrid(1, 64);
    auto* fan = new TFanBrush;
    Tools.push_back(fan);
    fan->ApplyPaint_Initialize(Mesh, View);
    TQORMaterialMap* binding = (*Mesh->MaterialMaps)[0];
    fan->PaintMapSource = Color;
    fan->ApplyPaint_PrepareMap(Mesh, View, binding, Color);
    fan->DrawPolygonToMap(Mesh, View, 0, false, 0, 0);
    ASSERT_EQ(fan->Corners.size(), 2u);
    EXPECT_EQ(fan->Corners[0], (std::vector<float>{0, 0, 64, 0, 64, 64}));   // (0, 1, 2)
    EXPECT_EQ(fan->Corners[1], (std::vector<float>{0, 0, 64, 64, 0, 64}));   // (0, 2, 3)
    EXPECT_EQ(PaintHitGridListCount, 0);
    EXPECT_GT(fan->AffectedUVBox[0], fan->AffectedUVBox[2]) << "the box stays empty";
    EXPECT_EQ(Mesh->PolygonFlags[0] & 0x8u, 0u);

    fan->Answer = true;
    fan->DrawPolygonToMap(Mesh, View, 0, false, 0, 0);
    EXPECT_GT(PaintHitGridListCount, 0);
    EXPECT_NE(Mesh->PolygonFlags[0] & 0x8u, 0u);
    EXPECT_NEAR(fan->AffectedUVBox[0], -2.0f / 64, 1e-6f);

    // Under half a texel of painted area records no undo block.
    fan->AffectedUVBox[0] = fan->AffectedUVBox[1] = 0.5f;
    fan->AffectedUVBox[2] = fan->AffectedUVBox[3] = 0.5f + 0.5f / 64;
    Project->BeforePaint("Paint");
    fan->PaintUndoNode = Project->GetCurrentPaintUndoNode();
    fan->ApplyPaint_SetupUndoAfterPaint(Mesh, View, binding, Color);
    ASSERT_NE(fan->PaintUndoNode, nullptr);
    EXPECT_EQ(fan->PaintUndoNode->GetMapNode(Color, false), nullptr);
    Project->AfterPaint();
}

// The list made in blocks holds what one walk lists, in its order, with the
// same flags and bindings marked: for 1, 4 and 16641 polygons (past one
// block of the screen test), under a mix of materials with and without
// maps, an index past the material list, hidden, locked and excluded
// polygons.
TEST_F(TouchupApplyTest, FlaggingInBlocksListsWhatOneWalkLists)
{
    for (int n : {1, 2, 129}) {
        SCOPED_TRACE(n);
        MakeGrid(n, 64);
        DrawOverlay(true);
        Mesh->Materials->AddItem(KSN_NewMaterial("Bare"));   // no maps: answers no
        struct TRun {
            std::vector<int32_t> List;
            std::vector<uint32_t> Flags;
            std::vector<bool> Unused;   // per binding: NoPolygonInStroke
        };
        std::vector<TRun> runs;
        for (bool blocks : {true, false}) {
            TouchupApplyOptions.ListsInBlocks = blocks;
            for (int k = 0; k < Mesh->polygonCount; ++k) {
                Mesh->Polygons[k].Material = n > 1 && k % 5 == 1 ? 1 : n > 1 && k % 7 == 3 ? 9 : 0;
                Mesh->PolygonFlags[k] = (k % 3 == 0 ? 0x100u : 0u) | (n > 1 && k % 11 == 4 ? 0x1u : 0u) |
                                        (n > 1 && k % 13 == 5 ? 0x4u : 0u);
            }
            PrepareAffectedList(Mesh, false);
            Brush->FlagPolygonsThatAreInAffectedUVRangeViaOctree(Mesh, View);
            TRun run;
            run.List.assign(gAffectedPolygons, gAffectedPolygons + gAffectedPolygonCount);
            run.Flags.assign(Mesh->PolygonFlags, Mesh->PolygonFlags + Mesh->polygonCount);
            for (TQORMaterialMap* binding : *Mesh->MaterialMaps) run.Unused.push_back(binding->NoPolygonInStroke);
            runs.push_back(run);
        }
        EXPECT_FALSE(runs[0].List.empty());
        EXPECT_EQ(runs[0].List, runs[1].List);
        EXPECT_EQ(runs[0].Flags, runs[1].Flags);
        EXPECT_EQ(runs[0].Unused, runs[1].Unused);
    }
}

// Recording in blocks on the pool leaves what recording each painted
// polygon on its own leaves: the undo blocks (the hit grid's cells in their
// order), each map's stale queue, the stroke's boxes bit for bit, and the
// polygons' and octree leaves' marks. Meshes of one block and of several,
// both stroke directions, polygons marked changed before the stroke, and a
// next stroke over the same polygons whose base positions moved.
TEST_F(TouchupApplyTest, RecordingInBlocksRecordsWhatOneByOneRecords)
{
    for (const int n : {3, 129})
        for (const bool horizontal : {true, false}) {
            SCOPED_TRACE(n);
            SCOPED_TRACE(horizontal ? "horizontal stroke" : "vertical stroke");
            struct TRun {
                TResult Result;
                std::vector<int32_t> ColorStale, SpecularStale;
                std::vector<uint32_t> Boxes, LeafFlags;   // the boxes' bits
            };
            std::vector<TRun> runs;
            for (const bool blocks : {false, true}) {
                MakeGrid(n, 256);
                DrawOverlay(horizontal);
                for (int k = 0; k < Mesh->polygonCount; k += 7) Mesh->PolygonFlags[k] |= 0x8u;
                TouchupApplyOptions.Pool = Eight.get();
                TouchupApplyOptions.RecordInBlocks = blocks;
                DriveStroke();
                TRun run;
                run.Result = Capture();
                run.ColorStale = Color->GetStaleBlocks();
                run.SpecularStale = Specular->GetStaleBlocks();
                for (const float* box : {Brush->AffectedUVBox, Brush->PaintedBounds})
                    for (int c = 0; c < (box == Brush->AffectedUVBox ? 4 : 6); ++c)
                        run.Boxes.push_back(std::bit_cast<uint32_t>(box[c]));
                for (const auto* leaf : Mesh->leafList) run.LeafFlags.push_back(leaf->Flags);
                // A second stroke over the same polygons, the base positions
                // moved (the corners, made from the resolved ones, stay).
                for (int k = 0; k < Mesh->vertexCount; ++k) Mesh->baseVertices[3 * k + 2] += 0.5f;
                DriveStroke();
                for (int c = 0; c < 6; ++c) run.Boxes.push_back(std::bit_cast<uint32_t>(Brush->PaintedBounds[c]));
                runs.push_back(std::move(run));
            }
            const TRun &plain = runs[0], &blocked = runs[1];
            ASSERT_FALSE(plain.Result.Blocks.empty());
            ASSERT_FALSE(plain.ColorStale.empty());
            EXPECT_EQ(blocked.Result.Color, plain.Result.Color);
            EXPECT_EQ(blocked.Result.Flags, plain.Result.Flags);
            ASSERT_EQ(blocked.Result.Blocks.size(), plain.Result.Blocks.size());
            for (size_t k = 0; k < plain.Result.Blocks.size(); ++k)
                if (k % 6 != 0) {   // the map IDs differ between runs
                    EXPECT_EQ(blocked.Result.Blocks[k], plain.Result.Blocks[k]) << k;
                }
            EXPECT_EQ(blocked.ColorStale, plain.ColorStale);
            EXPECT_EQ(blocked.SpecularStale, plain.SpecularStale);
            EXPECT_EQ(blocked.Boxes, plain.Boxes);
            EXPECT_EQ(blocked.LeafFlags, plain.LeafFlags);
        }
}

TEST_F(TouchupApplyTest, FlaggingKeepsPolygonsJustPastTheScreenEdge)
{
    MakeGrid(2, 64);
    DrawOverlay(true);
    Brush->StrokeBox[0] = Brush->StrokeBox[1] = -3.0f;
    Brush->StrokeBox[2] = Brush->StrokeBox[3] = 3.0f;
    for (float shift : {1.005f + 1.0f, 1.02f + 1.0f}) {
        SCOPED_TRACE(shift);
        // The whole grid moved right: its left column starts at -1 + shift.
        for (int k = 0; k < Mesh->vertexCount; ++k)
            Mesh->resolvedVertices[3 * k] = Mesh->baseVertices[3 * k] + shift;
        Mesh->InvalidateOctree();
        PrepareAffectedList(Mesh, false);
        Brush->FlagPolygonsThatAreInAffectedUVRangeViaOctree(Mesh, View);
        bool listed = false;
        for (int i = 0; i < gAffectedPolygonCount; ++i) listed = listed || gAffectedPolygons[i] == 0;
        EXPECT_EQ(listed, shift < 2.01f);
    }
}

TEST_F(TouchupApplyTest, MissingUVsAndMapsChangeNothing)
{
    MakeGrid(4, 64);
    DrawOverlay(true);
    const TResult before = Capture();
    Mesh->tVertexCount = 0;   // no UV mapping
    DriveStroke();
    Mesh->tVertexCount = 25;
    const TResult noUV = Capture();
    EXPECT_EQ(noUV.Color, before.Color);
    EXPECT_EQ(noUV.Specular, before.Specular);

    // A map deleted before the stroke is applied is skipped.
    (*Mesh->MaterialMaps)[1]->SetMapSource(0);
    DriveStroke();
    EXPECT_EQ(Capture().Specular, before.Specular);
    EXPECT_NE(Capture().Color, before.Color);
}

} // namespace

// The apply benchmark's stroke at half its size (a 256 x 256-quad grid, four
// 2048 x 2048 maps, the colour map masked, 64 soft dabs of a tenth of the
// view along a line), five strokes in a row as a user paints them: the
// passes keep corners, geometry, coverage snapshots and run logs from map to
// map and stroke to stroke. Every map, the mask, the coverage buffer, the
// undo blocks in their order and the polygon flags after each stroke are
// pinned, on one and on eight threads: a faster set-up, copy or undo fill
// keeps every byte.
TEST_F(TouchupApplyTest, BenchmarkStrokesKeepEveryByte)
{
    static constexpr int kQuads = 256, kMap = 2048, kView = 300;
    // Soft round dabs (full inside, falling off over the outer quarter) along a line.
    auto drawDabs = [this](bool horizontal) {
        std::fill(Brush->StrokeBox, Brush->StrokeBox + 2, -1.0f);
        std::fill(Brush->StrokeBox + 2, Brush->StrokeBox + 4, 1.0f);
        TQORImageMap& overlay = Project->PaintOverlay;
        overlay.SetDimensions(kView, kView, 1);
        unsigned char* p = overlay.GetPixels();
        std::fill(p, p + kView * kView, 0);
        const float radius = 0.05f * kView;
        for (int d = 0; d < 64; ++d) {
            const float t = 0.1f + 0.8f * float(d) / 63.0f;
            const float cx = horizontal ? t * kView : 0.5f * kView, cy = horizontal ? 0.5f * kView : t * kView;
            for (int y = std::max(0, int(cy - radius)); y < std::min(kView, int(cy + radius) + 1); ++y)
                for (int x = std::max(0, int(cx - radius)); x < std::min(kView, int(cx + radius) + 1); ++x) {
                    const float r = std::hypot(float(x) - cx, float(y) - cy) / radius;
                    const int a = r >= 1.0f ? 0 : r < 0.75f ? 255 : int(255.0f * (1.0f - r) / 0.25f);
                    p[y * kView + x] = std::max(p[y * kView + x], static_cast<unsigned char>(a));
                }
        }
    };
    // A word-wise FNV-style mix: the byte-wise one is too slow for 60 MB a stroke.
    auto mix = [](uint64_t h, const unsigned char* bytes, size_t n) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, bytes + i, 8);
            h = (h ^ w) * 1099511628211ull;
        }
        for (; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
        return h;
    };
    const bool directions[5] = {true, true, false, false, true};
    const uint64_t expected[5] = {7405115018592660477ull, 14311170916853290007ull, 14504591701790580123ull,
                                  13099247099250882640ull, 7553180432544512895ull};
    Project->PaintBump = Project->PaintAmbient = true;
    const float grey[3] = {0.25f, 0.5f, 0.75f};
    for (TThreadCruncher* pool : {One.get(), Eight.get()}) {
        SCOPED_TRACE(pool == One.get() ? "one thread" : "eight threads");
        MakeGrid(kQuads, kMap);
        std::vector<TQORMaterialMapSource*> maps = {Color, Specular};
        for (const char* channel : {"Bump", "Ambient"}) {
            TQORMaterialMapSource* map = Project->CreateMapSource();
            map->Initialize(kMap, kMap, const_cast<float*>(grey));
            Project->AssignMapToMaterialChannel(Mesh, map, Skin, channel);
            maps.push_back(map);
        }
        for (TQORMaterialMap* binding : *Mesh->MaterialMaps) binding->RelevantToPainting = true;
        App->paintColor[0] = 1.0f, App->paintColor[1] = 0.0f, App->paintColor[2] = 0.0f;
        TouchupApplyOptions.Pool = pool;
        for (int s = 0; s < 5; ++s) {
            SCOPED_TRACE(s);
            drawDabs(directions[s]);
            Project->EmptyUndoStack();
            DriveStroke();
            EXPECT_GT(TouchupPassTimes.ReplayedTriangles, 0) << "later maps took the first map's runs";
            uint64_t hash = 1469598103934665603ull;
            const size_t texels = size_t(kMap) * kMap;
            for (TQORMaterialMapSource* map : maps) hash = mix(hash, map->GetPixels(), texels * 3);
            hash = mix(hash, Color->GetAlphaMaskPixels(), texels);
            hash = mix(hash, KSN_PaintCoverageBuffer()->GetDataUC(), texels);
            hash = mix(hash, reinterpret_cast<const unsigned char*>(Mesh->PolygonFlags),
                       size_t(Mesh->polygonCount) * sizeof(uint32_t));
            TKSN_Undo_Node_Paint* node = Project->GetCurrentPaintUndoNode();
            ASSERT_NE(node, nullptr);
            int blocks = 0;
            for (TKSN_Undo_Node_Paint_Map* record : node->Maps)
                for (TKSN_Undo_Node_Paint_SparceBlock* block : record->Blocks) {
                    block->Color.PopPixelsFromVirtualMemory();
                    block->Alpha.PopPixelsFromVirtualMemory();
                    const int place[5] = {block->X, block->Y, block->Color.GetWidth(), block->Color.GetHeight(),
                                          block->Alpha.GetWidth() * block->Alpha.GetHeight()};
                    hash = mix(hash, reinterpret_cast<const unsigned char*>(place), sizeof(place));
                    hash = mix(hash, block->Color.GetPixels(), size_t(place[2]) * size_t(place[3]) * 3);
                    if (place[4] > 0) hash = mix(hash, block->Alpha.GetPixels(), size_t(place[4]));
                    ++blocks;
                }
            EXPECT_GT(blocks, 0);
            EXPECT_EQ(hash, expected[s]);
        }
    }
}

// What strokes keep for the next one (the pre-stroke copies, corner records,
// geometry, coverage snapshot, run logs) never shows in the bytes: a stroke
// after one on larger or smaller maps, on the same mesh with its maps since
// resized, or after the application's temporary-memory clean released that
// storage, paints what the same stroke paints from nothing kept, on one and
// eight threads.
TEST_F(TouchupApplyTest, StrokeStorageKeptOutgrownOrReleasedNeverChangesAByte)
{
    const float grey[3] = {0.25f, 0.5f, 0.75f};
    // The grid's maps made again at size x size, grey, the colour map's mask at 128.
    auto remakeMaps = [&](int size) {
        Color->Initialize(size, size, const_cast<float*>(grey));
        Color->GetAlphaMask().SetDimensions(size, size, 1);
        Color->GetAlphaMask().ClearToValue(128);
        Specular->Initialize(size, size, const_cast<float*>(grey));
    };
    // A stroke across the view the other way, on a grid of its own with maps of size x size.
    auto strokeOnGrid = [&](int size) {
        MakeGrid(32, size);
        DrawOverlay(false);
        DriveStroke();
    };
    // The stroke compared, on the current grid with its maps at 128.
    auto finalStroke = [&] {
        Mesh->ClearChangedPolygonFlags();
        Project->EmptyUndoStack();
        DrawOverlay(true);
        DriveStroke();
        return Capture();
    };
    struct Case {
        const char* Name;
        std::function<void()> Before;   // leaves the grid the final stroke paints, its maps at 128
    };
    const Case cases[] = {
        {"after a stroke on larger maps", [&] { strokeOnGrid(512), MakeGrid(32, 128); }},
        {"after a stroke on smaller maps", [&] { strokeOnGrid(64), MakeGrid(32, 128); }},
        {"same mesh, its maps shrunk since its last stroke", [&] { strokeOnGrid(256), remakeMaps(128); }},
        {"same mesh, its maps grown since its last stroke", [&] { strokeOnGrid(64), remakeMaps(128); }},
        {"same mesh after the temporary-memory clean",
         [&] { strokeOnGrid(128), App->CleanTemporaryMemory(), remakeMaps(128); }},
        {"a fresh grid after the temporary-memory clean",
         [&] { strokeOnGrid(128), App->CleanTemporaryMemory(), MakeGrid(32, 128); }},
    };
    for (TThreadCruncher* pool : {One.get(), Eight.get()}) {
        SCOPED_TRACE(pool == One.get() ? "one thread" : "eight threads");
        TouchupApplyOptions.Pool = pool;
        KSN_TouchupReleaseStrokeStorage();
        MakeGrid(32, 128);
        const TResult expected = finalStroke();
        ASSERT_FALSE(expected.Blocks.empty());
        ASSERT_NE(expected.Color, std::vector<unsigned char>(expected.Color.size(), expected.Color[0]));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            c.Before();
            const TResult got = finalStroke();
            EXPECT_EQ(got.Color, expected.Color);
            EXPECT_EQ(got.Mask, expected.Mask);
            EXPECT_EQ(got.Specular, expected.Specular);
            EXPECT_EQ(got.Flags, expected.Flags);
            // The map IDs differ from grid to grid: the blocks compared without them.
            ASSERT_EQ(got.Blocks.size(), expected.Blocks.size());
            for (size_t k = 0; k < expected.Blocks.size(); ++k)
                if (k % 6 != 0) {
                    EXPECT_EQ(got.Blocks[k], expected.Blocks[k]) << k;
                }
        }
    }
}
