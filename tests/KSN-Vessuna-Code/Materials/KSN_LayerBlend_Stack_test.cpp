// The one-pass stack of channel kernels against the steps it stands for: the
// clear and then each layer's scalar reference kernel, on random pixels and
// masks with bytes 0 and 255 among them, every strength path, stacks of 0 to
// 5 layers mixing every lane operation, rectangles that start anywhere and
// leave a ragged tail. Every byte must match, inside the rectangle and out;
// the resolver then composites maps with the stack and without it alike.
#include "KSN_LayerBlend.h"
#include "KSN_MapLayer.h"
#include "QORLookupTables.h"
#include "QORMaterialMapSource.h"
#include "QORThreads.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <iterator>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TStackKernel {
    const char* Name;
    TKSN_MixMapLayersFunction Reference;
};

#define KSN_STACK_KERNEL(Name) {#Name, MixMapLayers_##Name##_Scalar}
// Indexed by KSN_LayerBlendStackOperation of MixMapLayers_<Name>.
const TStackKernel StackKernels[] = {
    KSN_STACK_KERNEL(Normal),    KSN_STACK_KERNEL(Multiply),   KSN_STACK_KERNEL(Overlay),
    KSN_STACK_KERNEL(HardLight), KSN_STACK_KERNEL(SoftLight),  KSN_STACK_KERNEL(Exclusion),
    KSN_STACK_KERNEL(Difference), KSN_STACK_KERNEL(RgbUp),     KSN_STACK_KERNEL(RgbDown),
};
#undef KSN_STACK_KERNEL
static_assert(std::size(StackKernels) == KSN_StackOperationCount);

std::vector<unsigned char> RandomBytes(size_t count, uint32_t& state)
{
    std::vector<unsigned char> bytes(count);
    for (unsigned char& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = (unsigned char)(state >> 24);
    }
    for (size_t i = 0; i < count; i += 29) bytes[i] = (i / 29) % 2 ? 255 : 0;
    return bytes;
}

// A mask of one of three kinds: random bytes; runs of 0 and 255 long enough
// to clear or cover whole 32-pixel groups, with soft edges; or all 255.
std::vector<unsigned char> Mask(size_t count, int kind, uint32_t& state)
{
    std::vector<unsigned char> mask = RandomBytes(count, state);
    if (kind == 1)
        for (size_t i = 0; i < count; ++i) {
            const size_t phase = i % 150;
            mask[i] = phase < 64 ? 0 : phase < 70 ? mask[i] : phase < 140 ? 255 : mask[i];
        }
    if (kind == 2) mask.assign(count, 255);
    return mask;
}

// The stack's AVX-512 rows allowed or not for one scope (allowed again after).
struct TAvx512Scope {
    explicit TAvx512Scope(bool allow) { KSN_LayerBlendAllowAvx512(allow); }
    ~TAvx512Scope() { KSN_LayerBlendAllowAvx512(true); }
    TAvx512Scope(const TAvx512Scope&) = delete;
    TAvx512Scope& operator=(const TAvx512Scope&) = delete;
};

// Runs the stack on random resolved pixels, on its AVX-512 rows where the
// processor has them and on its AVX2 rows, and the clear, each layer's
// scalar kernel and the finish on a copy, and compares every byte; counts
// the cases the stack took (none where it declined).
void CheckStackAgainstSteps(const std::vector<TKSN_StackLayer>& stack, EKSN_StackFinish finish, int x0, int y0, int x1,
                            int y1, int W, int H, uint32_t& seed, int& checked)
{
    const int count = int(stack.size());
    const std::vector<unsigned char> colours = RandomBytes(6, seed);
    const unsigned char* colourA = colours.data();
    const unsigned char* colourB = colours.data() + 3;
    const std::vector<unsigned char> rgb = RandomBytes(size_t(W) * H * 3, seed);
    const std::vector<unsigned char> alpha = RandomBytes(size_t(W) * H, seed);
    std::vector<unsigned char> fastRGB = rgb, fastAlpha = alpha, refRGB = rgb, refAlpha = alpha;
    std::vector<unsigned char> avx2RGB = rgb, avx2Alpha = alpha;
    const int end = MixMapLayers_Stack(stack.data(), count, finish, colourA, colourB, fastRGB.data(), fastAlpha.data(),
                                       x0, y0, x1, y1, W);
    {
        const TAvx512Scope avx2Only(false);
        ASSERT_EQ(MixMapLayers_Stack(stack.data(), count, finish, colourA, colourB, avx2RGB.data(), avx2Alpha.data(),
                                     x0, y0, x1, y1, W),
                  end);
    }
    ASSERT_EQ(avx2RGB, fastRGB) << "AVX2 and AVX-512 rows differ";
    ASSERT_EQ(avx2Alpha, fastAlpha) << "AVX2 and AVX-512 rows differ";
    ASSERT_GE(end, x0);
    ASSERT_LE(end, x1);
    ASSERT_EQ((end - x0) % 32, 0);
    if (end == x0) return;   // no AVX2, or less than a group: the caller runs the steps
    ASSERT_LT(x1 - end, 32);
    MixMapLayers_FillInBlack(refRGB.data(), refAlpha.data(), x0, y0, end, y1, W, H, nullptr, nullptr);
    for (const TKSN_StackLayer& layer : stack)
        StackKernels[layer.Operation].Reference(layer.Layer, refRGB.data(), refAlpha.data(),
                                                const_cast<unsigned char*>(layer.Pixels),
                                                const_cast<unsigned char*>(layer.Mask), x0, y0, end, y1, W, H);
    if (finish != EKSN_StackFinish::NoPostMix) {
        ResolvingLayersForExport = finish == EKSN_StackFinish::Unpremultiplied;
        MixMapLayers_PostMixGridGrid_Scalar(refRGB.data(), refAlpha.data(), x0, y0, end, y1, W, H,
                                            const_cast<unsigned char*>(colourA), const_cast<unsigned char*>(colourB));
        ResolvingLayersForExport = false;
    }
    for (size_t i = 0; i < refRGB.size(); ++i)
        ASSERT_EQ(int(fastRGB[i]), int(refRGB[i])) << "colour byte " << i << " (pixel " << i / 3 << ")";
    for (size_t i = 0; i < refAlpha.size(); ++i)
        ASSERT_EQ(int(fastAlpha[i]), int(refAlpha[i])) << "alpha of pixel " << i;
    ++checked;
}

// Every blend type names the stack's operation of its own kernel, and only
// the nine channel kernels with a lane form have one.
TEST(LayerBlendStack, BlendTypesNameTheirStackOperation)
{
    const struct {
        int Type;
        EKSN_StackOperation Operation;
    } withLanes[] = {{0, KSN_StackNormal},    {3, KSN_StackMultiply},    {4, KSN_StackOverlay},
                     {5, KSN_StackHardLight}, {6, KSN_StackSoftLight},   {9, KSN_StackExclusion},
                     {10, KSN_StackDifference}, {18, KSN_StackRgbUp},    {19, KSN_StackRgbDown}};
    TKSN_MapLayer layer;
    for (int type = 0; type < 23; ++type) {
        layer.SetCurrentBlendType(type);
        char name[64];
        layer.GetCurrentBlendTypeName(name);
        EKSN_StackOperation expected = KSN_StackNone;
        for (const auto& w : withLanes)
            if (w.Type == type) expected = w.Operation;
        EXPECT_EQ(layer.GetStackOperation(), expected) << "blend type " << type << " (" << name << ")";
        if (expected != KSN_StackNone) {
            // "Hard Light" runs the kernel HardLight, "RGB Up" RgbUp.
            std::string plain;
            for (const char* c = name; *c; ++c)
                if (*c != ' ') plain += char(std::tolower(static_cast<unsigned char>(*c)));
            std::string kernel;
            for (const char* c = StackKernels[expected].Name; *c; ++c)
                kernel += char(std::tolower(static_cast<unsigned char>(*c)));
            EXPECT_EQ(plain, kernel);
        }
    }
}

TEST(LayerBlendStack, MatchesTheClearAndTheScalarKernelsByteForByte)
{
    constexpr int W = 173, H = 6;
    struct TRect {
        int X0, Y0, X1, Y1;
    };
    const TRect rects[] = {
        {0, 0, W, H},     // five groups and a tail of 13
        {7, 1, 39, 5},    // exactly one group, unaligned
        {3, 2, 34, 4},    // one pixel short of a group: nothing for the stack
        {20, 0, 116, 6},  // three groups, no tail
    };
    // Accumulating at 0, 1, 127 and 254, full coverage at 254 and at 255.
    const float strengths[] = {0.0f, 1.5f / 255, 127.5f / 255, 254.5f / 255, 0.99995f, 1.0f};
    uint32_t seed = 2024u;
    int checked = 0;
    for (int count = 0; count <= 5; ++count)
        for (int round = 0; round < 40; ++round)
            for (const TRect& r : rects) {
                std::vector<std::unique_ptr<TKSN_MapLayer>> owners;
                std::vector<std::vector<unsigned char>> pixels, masks;
                std::vector<TKSN_StackLayer> stack;
                ::testing::Message what;
                what << "rectangle " << r.X0 << "," << r.Y0 << " - " << r.X1 << "," << r.Y1 << ":";
                for (int k = 0; k < count; ++k) {
                    seed = seed * 1664525u + 1013904223u;
                    const int operation = int((seed >> 8) % 9);
                    const float strength = strengths[(seed >> 16) % 6];
                    const int maskKind = int((seed >> 20) % 4);   // 3: no mask
                    owners.push_back(std::make_unique<TKSN_MapLayer>());
                    owners.back()->SetStrength(strength);
                    pixels.push_back(RandomBytes(size_t(W) * H * 3, seed));
                    masks.push_back(maskKind == 3 ? std::vector<unsigned char>()
                                                  : Mask(size_t(W) * H, maskKind, seed));
                    TKSN_StackLayer layer;
                    layer.Layer = owners.back().get();
                    layer.Pixels = pixels.back().data();
                    layer.Mask = masks.back().empty() ? nullptr : masks.back().data();
                    layer.Operation = EKSN_StackOperation(operation);
                    stack.push_back(layer);
                    what << " " << StackKernels[operation].Name << " at " << strength << " mask kind " << maskKind
                         << ";";
                }
                // The finish: none, the post-mix over the checkerboard, or for export.
                const EKSN_StackFinish finish = EKSN_StackFinish((round + count) % 3);
                what << " finish " << int(finish);
                SCOPED_TRACE(what);
                CheckStackAgainstSteps(stack, finish, r.X0, r.Y0, r.X1, r.Y1, W, H, seed, checked);
                if (::testing::Test::HasFatalFailure()) return;
            }
    // Where the processor has AVX2 the stack must have run (else every case
    // above was left to the steps and proved nothing).
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_GT(checked, 0);
    }
}

// Stacks whose bottom layers keep the clear's black (Multiply, Overlay, RGB
// Down: their colour is left out and only the coverage moves), alone, mixed,
// and followed by a layer that colours (or preceded by one, which ends the
// shortcut at once); every finish, every mask kind, each strength path.
TEST(LayerBlendStack, LayersThatKeepBlackMatchTheSteps)
{
    constexpr int W = 109, H = 5;   // three groups and a tail of 13
    const std::vector<std::vector<EKSN_StackOperation>> sequences = {
        {KSN_StackMultiply},
        {KSN_StackOverlay},
        {KSN_StackRgbDown},
        {KSN_StackMultiply, KSN_StackOverlay, KSN_StackRgbDown, KSN_StackMultiply},
        {KSN_StackMultiply, KSN_StackNormal},
        {KSN_StackRgbDown, KSN_StackOverlay, KSN_StackDifference, KSN_StackMultiply},
        {KSN_StackNormal, KSN_StackMultiply},
        {KSN_StackHardLight, KSN_StackOverlay},
    };
    const float strengths[] = {1.0f, 0.99995f, 127.5f / 255, 0.0f};
    uint32_t seed = 515u;
    int checked = 0;
    for (size_t q = 0; q < sequences.size(); ++q)
        for (int finish = 0; finish < 3; ++finish)
            for (int variant = 0; variant < 8; ++variant) {
                std::vector<std::unique_ptr<TKSN_MapLayer>> owners;
                std::vector<std::vector<unsigned char>> pixels, masks;
                std::vector<TKSN_StackLayer> stack;
                ::testing::Message what;
                what << "sequence " << q << ", finish " << finish << ":";
                for (size_t k = 0; k < sequences[q].size(); ++k) {
                    const int maskKind = int((size_t(variant) + k) % 4);   // 3: no mask
                    const float strength = strengths[(size_t(variant) / 2 + k) % 4];
                    owners.push_back(std::make_unique<TKSN_MapLayer>());
                    owners.back()->SetStrength(strength);
                    pixels.push_back(RandomBytes(size_t(W) * H * 3, seed));
                    masks.push_back(maskKind == 3 ? std::vector<unsigned char>() : Mask(size_t(W) * H, maskKind, seed));
                    TKSN_StackLayer layer;
                    layer.Layer = owners.back().get();
                    layer.Pixels = pixels.back().data();
                    layer.Mask = masks.back().empty() ? nullptr : masks.back().data();
                    layer.Operation = sequences[q][k];
                    stack.push_back(layer);
                    what << " " << StackKernels[layer.Operation].Name << " at " << strength << " mask kind "
                         << maskKind << ";";
                }
                SCOPED_TRACE(what);
                CheckStackAgainstSteps(stack, EKSN_StackFinish(finish), variant % 3, 0, W - variant, H, W, H, seed,
                                       checked);
                if (::testing::Test::HasFatalFailure()) return;
            }
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_GT(checked, 0);
    }
}

// With the rows turned off the stack declines and the caller runs the steps.
TEST(LayerBlendStack, DeclinesWithoutTheAvx2Rows)
{
    TKSN_MapLayer layer;
    std::vector<unsigned char> rgb(64 * 3, 7), alpha(64, 7), pixels(64 * 3, 9);
    TKSN_StackLayer step;
    step.Layer = &layer;
    step.Pixels = pixels.data();
    step.Operation = KSN_StackNormal;
    KSN_LayerBlendAllowAvx2(false);
    EXPECT_EQ(MixMapLayers_Stack(&step, 1, EKSN_StackFinish::NoPostMix, nullptr, nullptr, rgb.data(), alpha.data(), 0, 0, 64,
                                 1, 64), 0);
    KSN_LayerBlendAllowAvx2(true);
    EXPECT_EQ(rgb, std::vector<unsigned char>(64 * 3, 7));
    EXPECT_EQ(alpha, std::vector<unsigned char>(64, 7));
    // An operation outside the stack's: declined too.
    step.Operation = KSN_StackOperationCount;
    EXPECT_EQ(MixMapLayers_Stack(&step, 1, EKSN_StackFinish::NoPostMix, nullptr, nullptr, rgb.data(), alpha.data(), 0, 0, 64,
                                 1, 64), 0);
}

// The resolver over stacks the one-pass path takes whole, in part (a Hue
// layer above channel layers) and not at all (Hue at the bottom): the
// composite with the stack on its AVX-512 rows (where present) equals the
// one on its AVX2 rows and the one without the stack.
TEST(LayerBlendStack, ResolvedMapsMatchWithAndWithoutTheStack)
{
    CreateDivideBy255Table();
    Create_Adjust_Saturation_Before_Lightness_To_Target_Table();
    struct TLayerCase {
        int Blend;
        float Strength;
        bool Masked;
    };
    const std::vector<std::vector<TLayerCase>> stacks = {
        {{0, 1.0f, true}, {3, 1.0f, true}, {0, 1.0f, true}, {3, 0.6f, true}},    // masked, over the checkerboard
        {{0, 1.0f, false}, {4, 0.99995f, true}, {9, 0.3f, true}},                // opaque bottom
        {{3, 0.5f, false}, {0, 1.0f, true}, {11, 0.8f, true}, {0, 1.0f, true}},  // Hue in the middle
        {{11, 1.0f, true}, {0, 1.0f, true}},                                     // Hue at the bottom
    };
    QORMaterialMapSource_AssignBackgroundGridColors([](unsigned char* first, unsigned char* second) {
        const unsigned char a[3] = {255, 0, 77}, b[3] = {1, 254, 128};
        std::memcpy(first, a, 3);
        std::memcpy(second, b, 3);
    });
    constexpr int W = 301, H = 67;   // runs that end on a ragged tail
    uint32_t seed = 99u;
    for (size_t s = 0; s < stacks.size(); ++s) {
        SCOPED_TRACE(::testing::Message() << "stack " << s);
        TKSN_MapLayerGroup group;
        auto map = std::make_unique<TQORMaterialMapSource>();
        float white[3] = {1, 1, 1};
        map->Initialize(W, H, white);
        map->SetLayerTopGroup(&group);
        for (const TLayerCase& c : stacks[s]) {
            auto* layer = static_cast<TKSN_MapLayer*>(group.CreateNewLayer());
            layer->SetCurrentBlendType(c.Blend);
            layer->SetStrength(c.Strength);
            TQORMaterialMapSource* layerMap = map->GetMapLayer(layer, true);
            const std::vector<unsigned char> rgb = RandomBytes(layerMap->GetPixelBytes(), seed);
            std::memcpy(layerMap->GetPixels(), rgb.data(), rgb.size());
            if (c.Masked) {
                const std::vector<unsigned char> mask = Mask(layerMap->GetAlphaMask().GetPixelBytes(), int(seed % 2), seed);
                std::memcpy(layerMap->GetAlphaMaskPixels(), mask.data(), mask.size());
            } else {
                layerMap->GetAlphaMask().SetDimensions(0, 0, 1);
            }
        }
        TThreadCruncher pool(3);
        TThreadCruncher* saved = ThreadCruncher;
        ThreadCruncher = &pool;
        for (bool forExport : {false, true}) {
        SCOPED_TRACE(forExport ? "for export" : "for display");
        std::vector<unsigned char> withRGB, withAlpha;
        for (int rows = 0; rows < 3; ++rows) {   // AVX-512 where present, AVX2, plain x86-64
            const bool avx2 = rows < 2;
            KSN_LayerBlendAllowAvx2(avx2);
            KSN_LayerBlendAllowAvx512(rows == 0);
            std::memset(map->GetPixels(), 0x5A, map->GetPixelBytes());
            map->InvalidateResolvedMap();
            map->ResolveLayers(forExport);
            const std::vector<unsigned char> rgb(map->GetPixels(), map->GetPixels() + size_t(W) * H * 3);
            const std::vector<unsigned char> alpha(map->GetAlphaMaskPixels(), map->GetAlphaMaskPixels() + size_t(W) * H);
            if (rows == 0) {
                withRGB = rgb;
                withAlpha = alpha;
            } else {
                EXPECT_EQ(rgb, withRGB) << "rows " << rows;
                EXPECT_EQ(alpha, withAlpha) << "rows " << rows;
            }
        }
        }
        KSN_LayerBlendAllowAvx2(true);
        KSN_LayerBlendAllowAvx512(true);
        ThreadCruncher = saved;
    }
    QORMaterialMapSource_AssignBackgroundGridColors(nullptr);
}

} // namespace
