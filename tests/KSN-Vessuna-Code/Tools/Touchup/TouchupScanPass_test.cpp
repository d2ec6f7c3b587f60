// Every member's bytes through the map pass, pinned: a soft overlay (weights
// from 0 to 255, so the bilinear sample, the weight's rounding and each
// kernel's byte rule all show) over a map of uneven texels whose size is no
// power of two, one masked and one unmasked map painted by the same stroke,
// a grid with its own UVs and one whose two halves share texture space (the
// edge band), "Anti-Alias" on and off, with and without a brush image, on
// one thread and on eight. The hashes (both maps, the live mask and the
// coverage bytes the pass leaves) were taken from the scan and kernels as
// they were before they were made faster: a faster scan must leave them.
#include "KSN_ProjectEditTestSupport.h"

#include "KSN_BlendTypes.h"
#include "KSN_DepthBuffer.h"
#include "KSN_ToolKinds.h"
#include "KSN_TouchupBrush.h"
#include "QORLookupTables.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "QORString.h"
#include "QORThreads.h"
#include "TouchupApply.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace ksn_edit_test;

// A touch-up brush whose brush image is a picture of its own (or none).
class TPinBrush : public TKSN_TouchupEtcBrush {
public:
    TQORImageMap Picture;
    // Switched per variant by the test. While it is false GetBrushImage returns null, which is the
    // "no brush image" case, even though Picture stays filled.
    bool WithPicture = false;
    TQORImageMap* GetBrushImage() override { return WithPicture ? &Picture : nullptr; }
};

// SetUp builds what outlives a single stroke: the lookup tables, both thread pools, the brush and
// its picture. MakeGrid then replaces the mesh and both maps, and Stroke paints them and returns a
// hash of the result. Stroke works on whatever Mesh, Color and Specular point at, so MakeGrid has
// to run before it, and again before the next stroke if that one is to start from unpainted
// texels.
class TouchupScanPassTest : public ProjectEditFixture {
protected:
    // Without shared halves a quad spans 203 / 14 = 14.5 texels, so every second quad border falls
    // in the middle of a texel. kQuads must stay even, because MakeGrid splits the grid at column
    // n / 2. Both values feed the pinned hashes.
    static constexpr int kSize = 203, kQuads = 14;
    TKSN_Mesh* Mesh = nullptr;
    TQORMaterialMapSource* Color = nullptr;      // masked
    TQORMaterialMapSource* Specular = nullptr;   // no mask
    TPinBrush* Brush = nullptr;
    TKSN_Viewport* View = nullptr;
    // Stroke hands out a raw pointer to one of these, so they must outlive every stroke. TearDown
    // clears that pointer before it destroys them.
    std::unique_ptr<TThreadCruncher> One, Eight;

    void SetUp() override
    {
        ProjectEditFixture::SetUp();
        QORMath_InitializeLookupTables();   // as start-up does
        Create_Adjust_Saturation_Before_Lightness_To_Target_Table();
        Create_Saturation_Up_Table(0.1f);   // as the press does
        ThreadCruncher_Initialize();
        One = std::make_unique<TThreadCruncher>(1);
        Eight = std::make_unique<TThreadCruncher>(8);
        Project->EffectiveCullingMethod = 0;
        Project->PaintColor = Project->PaintSpecular = true;
        View = App->viewports[0];
        // Sets the identity: indices 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix. The
        // grid's positions from -1 to 1 therefore reach the view unchanged.
        float* m = KSN_GetViewportMatrix(View);
        for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
        // Three different channel values, so that a kernel mixing up its channels would change the
        // hashes.
        App->paintColor[0] = 0.9f, App->paintColor[1] = 0.4f, App->paintColor[2] = 0.15f;
        Brush = new TPinBrush;
        Tools.push_back(Brush);
        Brush->SetStrength(0.75f);
        // Neither side is a power of two, and the size differs from both the map's and the
        // overlay's, so no stride can stand in for another unnoticed.
        Brush->Picture.SetDimensions(157, 131, 4);
        unsigned char* p = Brush->Picture.GetPixels();
        for (int y = 0; y < 131; ++y)
            for (int x = 0; x < 157; ++x) {
                unsigned char* q = p + (y * 157 + x) * 4;
                // Both ramps wrap in the byte: x = 86 gives 258, stored as 2, and y = 52 gives
                // 260, stored as 4. The picture thus has hard jumps as well as slopes.
                q[0] = static_cast<unsigned char>(x * 3), q[1] = static_cast<unsigned char>(y * 5);
                // A checkerboard of 8 x 8 pixel squares: (0, 0) gives 30, (8, 0) gives 220 and (8,
                // 8) gives 30 again.
                q[2] = static_cast<unsigned char>((x / 8 + y / 8) % 2 ? 220 : 30);
                // An uneven alpha: x = 5, y = 3 gives 5 ^ 6 = 3. From y = 128 on, 2 * y passes 255
                // and the cast keeps the low byte.
                q[3] = static_cast<unsigned char>(x ^ (2 * y));
            }
    }
    void TearDown() override
    {
        // Must come before the pools are reset, since Stroke left a pointer to one of them in
        // these global options.
        TouchupApplyOptions = {};
        EdgeEnhanceThickness = 0.01f;
        One.reset();
        Eight.reset();
        ProjectEditFixture::TearDown();
    }

    // A grid of quads over the whole view; with shared halves the right half's
    // UVs lie over the left half's (polygons that share texture space).
    void MakeGrid(bool shared)
    {
        // Each call makes a new object and two new maps and repoints Mesh, Color and Specular at
        // them. Paint from the previous stroke therefore cannot enter the next hash.
        const int n = kQuads;
        TKSN_Object* object = Project->CreateNewObject();
        object->Mesh.reset(new TKSN_Mesh(object));
        Mesh = object->Mesh.get();
        const int v = (n + 1) * (n + 1);
        // With n = 14 there are 15 * 15 = 225 vertices and 196 quads. Shared halves need a second
        // UV set, so 450 UV pairs, the second set starting at index v.
        Mesh->Create(v, shared ? 2 * v : v, v, n * n);
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                // Vertices run row by row: i = 2, j = 1 is vertex 17.
                const int k = j * (n + 1) + i;
                const float f = float(i) / float(n);
                Mesh->tVertices[2 * k] = shared ? 0.05f + 0.8f * f : f;
                Mesh->tVertices[2 * k + 1] = float(j) / float(n);
                if (shared) {
                    // The second set's UV for vertex k sits at v + k. On the middle column, f =
                    // 0.5, the first set has U = 0.45 and this one 0.563, so one vertex carries
                    // two UVs there and the halves meet at a UV seam. The small offsets, 0.013 in
                    // U and 0.007 in V, are about 2.6 and 1.4 texels, which keeps the two halves
                    // from sampling at the same sub-texel positions.
                    Mesh->tVertices[2 * (v + k)] = 0.55f + 0.8f * (f - 0.5f) + 0.013f;
                    Mesh->tVertices[2 * (v + k) + 1] = float(j) / float(n) + 0.007f;
                }
                Mesh->baseVertices[3 * k] = -1.0f + 2.0f * f;
                Mesh->baseVertices[3 * k + 1] = -1.0f + 2.0f * float(j) / float(n);
                Mesh->baseVertices[3 * k + 2] = 0.0f;
            }
        Mesh->CopyBaseVerticesToResolvedVertices();
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                TQORPolygon& p = Mesh->Polygons[j * n + i];
                p.SetCount(4);
                const int a = j * (n + 1) + i;
                // Goes round the quad rather than row by row: the first one is 0, 1, 16, 15.
                // Swapping the last two would make the quad cross itself.
                const int corners[4] = {a, a + 1, a + n + 2, a + n + 1};
                for (int k = 0; k < 4; ++k) p.Points[k].V = p.Points[k].VT = corners[k];
                // Only the UV index moves to the second set. The position index stays, so both
                // halves still use the same vertices along the middle column.
                if (shared && i >= n / 2)
                    for (int k = 0; k < 4; ++k) p.Points[k].VT = v + corners[k];
                p.Material = 0;
            }
        TQORMaterial* skin = KSN_NewMaterial("Skin");
        Mesh->Materials->AddItem(skin);
        const float grey[3] = {0.25f, 0.5f, 0.75f};
        Color = Project->CreateMapSource();
        Color->Initialize(kSize, kSize, const_cast<float*>(grey));
        // Only this map gets a mask. Specular is left without one, so a single stroke covers both
        // the masked and the unmasked path.
        Color->GetAlphaMask().SetDimensions(kSize, kSize, 1);
        Specular = Project->CreateMapSource();
        Specular->Initialize(kSize, kSize, const_cast<float*>(grey));
        // Uneven texels and mask bytes, with flat stretches for the window filters.
        const size_t texels = size_t(kSize) * kSize;
        unsigned char* c = Color->GetPixels();
        unsigned char* s = Specular->GetPixels();
        unsigned char* mask = Color->GetAlphaMaskPixels();
        for (size_t i = 0; i < texels * 3; ++i) {
            // Keeps bits 24 to 31 of the product, which scatters neighbouring bytes: i = 0 gives 0
            // and i = 1 gives 158. The formula is fixed, so every grid starts with identical maps.
            c[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
            s[i] = static_cast<unsigned char>((i * 40503u) >> 8);
        }
        // Copies a byte onto the same channel of the next texel, three bytes on. As 37 is no
        // multiple of 3, the channel changes from step to step: i = 0, 37 and 74 hit channels 0, 1
        // and 2. The bound i + 3 keeps the last write inside the map.
        for (size_t i = 0; i + 3 < texels * 3; i += 37) c[i + 3] = c[i];
        // Every seventh texel is fully open at 255, and the rest take the low byte of a ramp: i =
        // 1 gives 97 >> 3 = 12 and i = 2 gives 24.
        for (size_t i = 0; i < texels; ++i) mask[i] = static_cast<unsigned char>(i % 7 == 0 ? 255 : (i * 97) >> 3);
        Project->AssignMapToMaterialChannel(Mesh, Color, skin, "Color");
        Project->AssignMapToMaterialChannel(Mesh, Specular, skin, "Specular");
        for (TQORMaterialMap* binding : *Mesh->MaterialMaps) binding->RelevantToPainting = true;
        if (shared) {
            Mesh->BuildVertexPolygons();
            Mesh->CalculateOpenEdges();
            Mesh->OnMapTopologyChanged();
        }
        // Comes last, once positions, polygons and UVs are final.
        Mesh->BuildOctree();
    }

    // A soft dab: every overlay byte from 0 to 255 occurs.
    static void SoftOverlay()
    {
        TQORImageMap& overlay = Project->PaintOverlay;
        overlay.SetDimensions(301, 203, 1);
        unsigned char* p = overlay.GetPixels();
        for (int y = 0; y < 203; ++y)
            for (int x = 0; x < 301; ++x) {
                const int dx = x - 150, dy = y - 101;
                // The dab peaks at 255 in the centre, (150, 101), and falls with the squared
                // distance: dx = 20 gives 255 - 400 / 40 = 245. It reaches 0 at dx = 101 across
                // but already at dy = 59 down, because dy counts three times. Without the max, the
                // negative values beyond that would wrap to large bytes in the cast.
                p[y * 301 + x] = static_cast<unsigned char>(std::max(0, 255 - (dx * dx + 3 * dy * dy) / 40));
            }
    }

    // Paints the current grid once on the given pool and returns a hash of all it left behind.
    // Everything a previous stroke could have altered is set again first: overlay, stroke box,
    // coverage bytes, pool and random seed. Equal settings on a fresh grid must therefore give
    // equal hashes.
    uint64_t Stroke(TThreadCruncher* pool)
    {
        SoftOverlay();
        // Minimum corner (-1, -1) and maximum corner (1, 1), the range the grid's positions span,
        // so the box leaves no quad out.
        std::fill(Brush->StrokeBox, Brush->StrokeBox + 2, -1.0f);
        std::fill(Brush->StrokeBox + 2, Brush->StrokeBox + 4, 1.0f);
        // Coverage bytes outside the pass's region are whatever an earlier pass left.
        if (TKSN_DepthBuffer* coverage = KSN_PaintCoverageBuffer(); coverage && coverage->GetDataUC())
            std::memset(coverage->GetDataUC(), 0, size_t(coverage->width) * size_t(coverage->height));
        TouchupApplyOptions.Pool = pool;
        // Seeded again for each stroke. Otherwise the eight-thread run would continue the sequence
        // the one-thread run had started, and the two could differ without any threading error.
        QORSetRandomSeed(2026);   // noise's seeds follow from it
        Project->BeforePaint("Paint");
        Brush->ApplyPaint(Mesh, View);
        Project->AfterPaint();
        // Xor, then multiply, byte by byte in the manner of FNV-1a, with unsigned wrap-around at
        // 64 bits. The result depends on byte order, so the start value, the multiplier and the
        // order of the add calls below are all part of the pinned table.
        uint64_t hash = 1469598103934665603ull;
        auto add = [&](const unsigned char* p, size_t n) {
            for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
        };
        const size_t texels = size_t(kSize) * kSize;
        add(Color->GetPixels(), texels * 3);
        add(Color->GetAlphaMaskPixels(), texels);
        add(Specular->GetPixels(), texels * 3);
        TKSN_DepthBuffer* coverage = KSN_PaintCoverageBuffer();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
        // The product is taken in 64 bits so that it cannot overflow int. The check also
        // guarantees that the 203 * 203 = 41209 bytes hashed next exist.
        EXPECT_TRUE(coverage && coverage->GetDataUC() && int64_t(coverage->width) * coverage->height >= int64_t(texels));
        if (coverage && coverage->GetDataUC()) add(coverage->GetDataUC(), texels);
        return hash;
    }
};

TEST_F(TouchupScanPassTest, EveryMemberKeepsItsBytesOnOneAndEightThreads)
{
    // The order must match the rows of the table below. Rows 0 and 33 are identical. Types 4, 29
    // and 34 hash the same with and without a picture, and 2, 3, 30 and 31 share one hash per grid
    // when there is no picture.
    const int types[] = {0, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 19, 20, 21, 22, 24, 25, 26, 28, 29, 30, 31, 33, 34};
    static_assert(sizeof(types) / sizeof(types[0]) == 27, "every member");
    // Per type: shared halves (0, 1) x "Anti-Alias" (off, on) x brush image (none, picture).
    const uint64_t expected[27][8] = {
        {0x05dd0db15088016full, 0x44001d5c5b067d71ull, 0x73d79bc022b03d5aull, 0x442753688db63e21ull, 0x15efdfefd6141832ull, 0x33a37ce46a89e68cull, 0x55e7216b92581c3eull, 0x9dae7d30a20516a4ull},   // 0
        {0xe7917d107e58fa12ull, 0x17ec6e8938d930f1ull, 0xe7917d107e58fa12ull, 0x8d9a90adf6a52680ull, 0x3b7c27c6d5121d23ull, 0xd122248e2a8d4e57ull, 0x3b7c27c6d5121d23ull, 0xcb294b75fbd913d8ull},   // 2
        {0xe7917d107e58fa12ull, 0xadd9ede98fc85628ull, 0xe7917d107e58fa12ull, 0x3937b19d420e1de4ull, 0x3b7c27c6d5121d23ull, 0x5fa4ec373d5640ceull, 0x3b7c27c6d5121d23ull, 0x47378a1db17e1ba3ull},   // 3
        {0xd51191f42e0214b6ull, 0xd51191f42e0214b6ull, 0xe2688c3419555b35ull, 0xe2688c3419555b35ull, 0xada8b8fceded2f55ull, 0xada8b8fceded2f55ull, 0x03d1da97a2aa9c18ull, 0x03d1da97a2aa9c18ull},   // 4
        {0xad7590172b17b90dull, 0x5a97d670c28c2df7ull, 0x212f0a6a8f49a5f7ull, 0xc78fad500c338fdfull, 0x27d527a1bdb7104aull, 0x155d72e3729838d2ull, 0xbdc3f8271913dbe6ull, 0xd2e02ef9f24809f8ull},   // 7
        {0xda73cbdaf6ab3661ull, 0x751d57df70c5ed06ull, 0x58df586b80272fc4ull, 0x4ac69180acc741a7ull, 0x2ec43c472c61cf0eull, 0xc53f4da01a20e708ull, 0xc510f270331c9a34ull, 0x1530db468108fadaull},   // 8
        {0xca90b701718252beull, 0x07e43828ab5934b7ull, 0x56783c3d7bbe4b73ull, 0x56a7ab4b06f6f3c4ull, 0x8ac425e91153c410ull, 0x5ee9a2c755fd02adull, 0xc7686afb19e09a56ull, 0x13289ae61c683e62ull},   // 9
        {0x87a5f7179ae39743ull, 0x2efe1fcae6346728ull, 0x36c69a9d3af6bd9cull, 0xb61ee0137122e782ull, 0x20c05c14805575f3ull, 0x33a60aae7d4f4054ull, 0x6704c45021e3cd18ull, 0x76fc629dbd4052a2ull},   // 10
        {0xb00fb8719a35d254ull, 0xb5b11e4cbc78da67ull, 0x91f5d603a945e06aull, 0x2dc80494721e79e2ull, 0x95608ba2f5cb2c9full, 0x908c1e79cc0d947aull, 0xd0d950ddac18cfbfull, 0xc23f22ce6272c641ull},   // 11
        {0xcfd76e1e59b4fa0eull, 0xdfcb041b2ee3d72cull, 0x25472b6730f0eec0ull, 0x85d62b2dfd3b87adull, 0x9ba3dadcc18a2884ull, 0xa4241baa6ae52df2ull, 0x3e9b8c5231cce290ull, 0x0d11f6639c416b42ull},   // 12
        {0x9f3c4c958e273193ull, 0x1973aad74dfaae84ull, 0x1d73a2dbb1d40935ull, 0x417dafe24672c058ull, 0xf45c87465fe164feull, 0xf75d2a5c79fdd272ull, 0xe15c084e1f6c46f1ull, 0x2f8d1a5449953d81ull},   // 13
        {0x7cfe4939ece3fcb2ull, 0x265470ea434804b7ull, 0xcf25ea5685155063ull, 0xf17d09e031a18699ull, 0x944bdf5fb0afc4b2ull, 0xc37088b6a1e332cdull, 0xd7a185c69ed15ce0ull, 0x3bdf3a8627417f7aull},   // 15
        {0xd473ff09d554f0adull, 0xaf133b9f84f5a5ffull, 0xcb403ef02110d339ull, 0x55be8cc28f01311full, 0x4f742e27461a290full, 0xaab79ba2a281def7ull, 0x4ccd691d27f4d8beull, 0x6cda06108edcf18aull},   // 16
        {0x445ef344e7a2e07bull, 0x169edbc8afcf12d5ull, 0x9b62dbc0c4cbd826ull, 0x8613a0b2eb8fd359ull, 0x0be12645bfeb167cull, 0x5294d4d56bda87e7ull, 0x444fb7ab3060e674ull, 0xc3966c9f6eae03ecull},   // 17
        {0x08939819822fcb1aull, 0xdf8f55102aa1530dull, 0x0d0400d41b8c69a4ull, 0x81fb20e9e6855e32ull, 0x012dfecfd1887d09ull, 0xd0d724933499da34ull, 0x07f6d537ed42e406ull, 0x158f5d6c8aa0850cull},   // 19
        {0x3fc61b7773d84da6ull, 0x98679faeebef59d9ull, 0xb49b056065c4ede5ull, 0xa486ca64b87360b4ull, 0xe94935a66c02fdd2ull, 0x37c9b7e50b4481a6ull, 0xb7045bf85ba8692cull, 0xd359adca932f7270ull},   // 20
        {0xab94682efa1df789ull, 0x561d3218f53b8fd8ull, 0x5dc126c8436b76ceull, 0x493c2d7296a13099ull, 0x3c5cc8428ef52552ull, 0xb45f3cdc3364f1cfull, 0x071353539359c67bull, 0xa549d5241acf8c6full},   // 21
        {0xd9c49af5033fb5a5ull, 0x8a9e86a7870a2968ull, 0x1999250fecdc9bdeull, 0x430e57fee0d3b563ull, 0x9cbd6dec61cb65f3ull, 0xf5d07a0ca595f82cull, 0x4a16bb55b694ccc0ull, 0x8ca72ca132eee674ull},   // 22
        {0xa36b30a3c1971552ull, 0xa2d4f455e1a87fe4ull, 0xccea5109df36d5adull, 0xc379908e3b274e0aull, 0x0ebafbf0d5d82fbaull, 0x3b0a1b57acab3fccull, 0xa6288e01de079b9dull, 0xa2e32b1d03e18691ull},   // 24
        {0x21470299ab65c120ull, 0xa61924da555d6a55ull, 0xfa6af599000e0909ull, 0xe5dacc59d7817280ull, 0xd8c15c6cf4dcc253ull, 0xd047a09c7cb134a4ull, 0xd07fafb15fdfac77ull, 0x7770aa19d819bcfbull},   // 25
        {0xb999ef4c61fe0d11ull, 0x2c1c7f1da991b381ull, 0x1281649d8af681feull, 0x39bff273e5a22470ull, 0x48a3313625c4da5cull, 0x804e72411ad06befull, 0xdabf9d838c3d10e9ull, 0x52f48f410143350cull},   // 26
        {0x0d2b3fc1d43e6e4bull, 0x47887f8141a1f786ull, 0xc26a14dd4f5d31bdull, 0x63ea67348fe3a96aull, 0x46cce6786700793eull, 0x094b0793c7c11565ull, 0xa8f6672a769ab3b4ull, 0x134fe5e88566b82bull},   // 28
        {0x6b5656c2d421f1ecull, 0x6b5656c2d421f1ecull, 0xe7bce15abab11852ull, 0xe7bce15abab11852ull, 0xa3993aa84558ca43ull, 0xa3993aa84558ca43ull, 0xd26fad107aa87da8ull, 0xd26fad107aa87da8ull},   // 29
        {0xe7917d107e58fa12ull, 0x0ce59b5394d5e7ffull, 0xe7917d107e58fa12ull, 0xc19b22dbb0c594aaull, 0x3b7c27c6d5121d23ull, 0x1077b61d150ea99full, 0x3b7c27c6d5121d23ull, 0x02476c173952ab8bull},   // 30
        {0xe7917d107e58fa12ull, 0x7a1bcc10d6376833ull, 0xe7917d107e58fa12ull, 0x6dd27cc8c56370a8ull, 0x3b7c27c6d5121d23ull, 0xe0bf1271372c4141ull, 0x3b7c27c6d5121d23ull, 0x4c5058927522a58dull},   // 31
        {0x05dd0db15088016full, 0x44001d5c5b067d71ull, 0x73d79bc022b03d5aull, 0x442753688db63e21ull, 0x15efdfefd6141832ull, 0x33a37ce46a89e68cull, 0x55e7216b92581c3eull, 0x9dae7d30a20516a4ull},   // 33
        {0x55527ef5b3857bd3ull, 0x55527ef5b3857bd3ull, 0xfab50f4b66dde413ull, 0xfab50f4b66dde413ull, 0x9261e28a49042f7dull, 0x9261e28a49042f7dull, 0x76ad787e4a56f41aull, 0x76ad787e4a56f41aull},   // 34
    };
    // Set here as well as in TearDown, so that a value left by another test cannot enter the
    // hashes.
    EdgeEnhanceThickness = 0.01f;
    for (size_t t = 0; t < 27; ++t) {
        for (int variant = 0; variant < 8; ++variant) {
            // The variant's bits are the table's column: 4 is shared halves, 2 is "Anti-Alias" and
            // 1 is the picture. Column 5 = 4 + 1 is thus shared, not anti-aliased, with picture.
            const bool shared = variant & 4, antiAlias = variant & 2, picture = variant & 1;
            SCOPED_TRACE(testing::Message() << "type " << types[t] << (shared ? " shared" : "")
                                            << (antiAlias ? " anti-aliased" : "") << (picture ? " picture" : ""));
            Project->AntiAliasPaint = antiAlias;
            Brush->WithPicture = picture;
            Brush->SetBlendType(types[t]);
            uint64_t hashes[2];
            for (int threads = 0; threads < 2; ++threads) {
                // Built anew for each thread count, since the first stroke has already painted the
                // maps.
                MakeGrid(shared);
                hashes[threads] = Stroke(threads ? Eight.get() : One.get());
            }
            // The two checks separate the causes. If only this one fails, the result depends on
            // the thread count. If only the next one fails, both counts agree on bytes that differ
            // from the pinned ones.
            EXPECT_EQ(hashes[1], hashes[0]) << "eight threads paint what one paints";
            EXPECT_EQ(hashes[0], expected[t][variant]);
        }
    }
}

} // namespace
