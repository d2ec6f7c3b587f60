// The first map layer takes a map's pixels over; the paint strokes and
// whole-map edits recorded before it must then undo and redo the layer image,
// whose composite is what the map shows, saves and exports.
#include "KSN_UndoTestSupport.h"

#include <ostream>
#include <string>
#include <vector>

namespace ksn_undo_test {
namespace {

// What a step leaves of a map: its colour and mask bytes, name and file name.
struct TMapState {
    std::vector<unsigned char> Colour, Alpha;
    std::string Name, FileName;
};

enum class EEdit { Stroke, Invert, Rename };

class FirstLayerUndoTest : public UndoFixture {
protected:
    static TMapState State(TQORMaterialMapSource* map)
    {
        return {Colour(map), Alpha(map), map->GetName(), map->GetMapFileName()};
    }
    // A stroke of two overlapping blocks, recorded as the brushes record one.
    static void Stroke(const std::vector<TQORMaterialMapSource*>& maps, unsigned char value)
    {
        Project->BeforePaint("Paint Brush");
        for (TQORMaterialMapSource* map : maps) {
            TKSN_Undo_Node_Paint_Map* record = Project->GetCurrentPaintUndoNode()->GetMapNode(map, true);
            record->AddBlockFromMap(map, 10, 10, 20, 20);
            record->AddBlockFromMap(map, 20, 20, 30, 30);
            Paint(map, 10, 10, 20, 20, value);
            Paint(map, 20, 20, 30, 30, (unsigned char)(value + 11));
        }
        Project->AfterPaint();
    }
    // The rectangle's colour bytes and, with a mask, its alpha bytes.
    static void Paint(TQORMaterialMapSource* map, int x0, int y0, int width, int height, unsigned char value)
    {
        unsigned char* pixels = map->GetPixels();
        unsigned char* alpha = map->GetAlphaMaskPixels();
        for (int y = y0; y < y0 + height; ++y)
            for (int x = x0; x < x0 + width; ++x) {
                const size_t at = size_t(y) * size_t(map->GetWidth()) + size_t(x);
                for (int c = 0; c < 3; ++c) pixels[3 * at + size_t(c)] = (unsigned char)(value + c);
                if (alpha) alpha[at] = (unsigned char)(value / 2);
            }
    }
    static void Edit(TQORMaterialMapSource* map, EEdit edit, unsigned char value)
    {
        if (edit == EEdit::Stroke) return Stroke({map}, value);
        // A whole-map edit as the map commands record one.
        Project->SetupUndoForMapEdit(map, false);
        if (edit == EEdit::Rename) {
            // As a picture dropped on the map gives it the file's name.
            map->SetName("%s", "Dropped.png");
            map->SetMapFileName("Dropped.png");
            map->ClearToValue(value);
        } else {
            unsigned char* pixels = map->GetPixels();
            for (size_t i = 0; i < map->GetPixelBytes(); ++i) pixels[i] = (unsigned char)(255 - pixels[i]);
            unsigned char* alpha = map->GetAlphaMaskPixels();
            for (size_t i = 0; alpha && i < map->GetAlphaMask().GetPixelBytes(); ++i)
                alpha[i] = (unsigned char)(i % 200);
        }
        Project->OnWholeMapChanged(map);
    }
    // The first layer of the project, current, as the layer window makes it.
    static TQORMaterialMapSource* FirstLayer(TQORMaterialMapSource* map)
    {
        TKSN_LayerGroup* root = Project->MapLayers->GetRootLayerGroup();
        TKSN_LayerDefinition* layer = root->CreateNewLayer();
        layer->SetName("%s", "A");
        root->SetCurrentLayer(layer);
        return map->GetMapLayer(layer, false);
    }
    // The layer image's mask for a map state: the take-over gives a map
    // without a mask a fully opaque one.
    static std::vector<unsigned char> LayerAlpha(const TMapState& state, size_t texels)
    {
        return state.Alpha.empty() ? std::vector<unsigned char>(texels, 255) : state.Alpha;
    }
    static void ExpectShows(TQORMaterialMapSource* map, TQORMaterialMapSource* layerMap, const TMapState& state,
                            bool opaque)
    {
        EXPECT_EQ(Colour(layerMap), state.Colour);
        EXPECT_EQ(Alpha(layerMap), LayerAlpha(state, size_t(map->GetWidth()) * size_t(map->GetHeight())));
        EXPECT_EQ(map->GetName(), state.Name);
        EXPECT_EQ(map->GetMapFileName(), state.FileName);
        if (!opaque) return;
        // What the map shows, saves and exports.
        map->ResolveLayers(false);
        EXPECT_EQ(Colour(map), state.Colour);
    }
};

struct TEditCase {
    const char* Name;
    bool Mask;
    std::vector<EEdit> Edits;
    int UndoneBefore;   // steps undone before the layer is made: they wait on the redo list
};

void PrintTo(const TEditCase& c, std::ostream* out) { *out << c.Name; }

class FirstLayerUndoCases : public FirstLayerUndoTest, public ::testing::WithParamInterface<TEditCase> {};

// Undo walks back through every step made before the layer, Redo forward
// again, and undoing everything gives the picture back bit for bit.
TEST_P(FirstLayerUndoCases, StepsBeforeTheFirstLayerUndoAndRedoTheLayerImage)
{
    const TEditCase& c = GetParam();
    TQORMaterialMapSource* map = MakeMap("Skin.png", 64, 64, c.Mask);
    if (c.Mask)
        for (size_t i = 0; i < map->GetAlphaMask().GetPixelBytes(); ++i)
            map->GetAlphaMaskPixels()[i] = (unsigned char)(255 - i % 3);
    std::vector<TMapState> states{State(map)};
    for (size_t i = 0; i < c.Edits.size(); ++i) {
        NextFrame();
        Edit(map, c.Edits[i], (unsigned char)(30 + 40 * i));
        states.push_back(State(map));
    }
    for (int i = 0; i < c.UndoneBefore; ++i) {
        NextFrame();
        Project->Undo();
    }
    const int steps = int(c.Edits.size());
    int at = steps - c.UndoneBefore;

    TQORMaterialMapSource* layerMap = FirstLayer(map);
    ASSERT_NE(layerMap, nullptr);
    ASSERT_NE(layerMap, map);
    const bool opaque = !c.Mask;
    ExpectShows(map, layerMap, states[size_t(at)], opaque);

    for (; at > 0; --at) {
        SCOPED_TRACE("undo to state " + std::to_string(at - 1));
        NextFrame();
        Project->Undo();
        ExpectShows(map, layerMap, states[size_t(at - 1)], opaque);
    }
    EXPECT_EQ(Project->UndoList, nullptr);
    for (; at < steps; ++at) {
        SCOPED_TRACE("redo to state " + std::to_string(at + 1));
        NextFrame();
        Project->Redo();
        ExpectShows(map, layerMap, states[size_t(at + 1)], opaque);
    }
    EXPECT_EQ(Project->RedoList, nullptr);
    for (; at > 0; --at) {
        NextFrame();
        Project->Undo();
    }
    ExpectShows(map, layerMap, states[0], opaque);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, FirstLayerUndoCases,
    ::testing::Values(TEditCase{"OneStroke", false, {EEdit::Stroke}, 0},
                      TEditCase{"OneStrokeWithMask", true, {EEdit::Stroke}, 0},
                      TEditCase{"OneInvert", false, {EEdit::Invert}, 0},
                      TEditCase{"OneInvertWithMask", true, {EEdit::Invert}, 0},
                      TEditCase{"RenamingEdit", false, {EEdit::Rename}, 0},
                      TEditCase{"StrokesAndEdits", false,
                                {EEdit::Stroke, EEdit::Invert, EEdit::Stroke, EEdit::Rename}, 0},
                      TEditCase{"StrokesAndEditsWithMask", true, {EEdit::Stroke, EEdit::Invert, EEdit::Stroke}, 0},
                      TEditCase{"OneWaitingRedo", false, {EEdit::Stroke}, 1},
                      TEditCase{"TwoWaitingRedos", false, {EEdit::Stroke, EEdit::Invert, EEdit::Stroke}, 2},
                      TEditCase{"EverythingWaitingRedo", true, {EEdit::Invert, EEdit::Stroke}, 2}),
    [](const ::testing::TestParamInfo<TEditCase>& info) { return std::string(info.param.Name); });

// One stroke over two maps: each map's blocks follow its own layer image.
TEST_F(FirstLayerUndoTest, AStrokeOverTwoMapsUndoesBothLayerImages)
{
    TQORMaterialMapSource* skin = MakeMap("Skin.png", 64, 64, false, 100);
    TQORMaterialMapSource* eyes = MakeMap("Eyes.png", 64, 64, false, 20);
    const TMapState skinBefore = State(skin), eyesBefore = State(eyes);
    NextFrame();
    Stroke({skin, eyes}, 200);
    const TMapState skinAfter = State(skin), eyesAfter = State(eyes);
    TQORMaterialMapSource* skinLayer = FirstLayer(skin);
    TKSN_LayerDefinition* layer = Project->MapLayers->GetFirstLayer();
    TQORMaterialMapSource* eyesLayer = eyes->GetMapLayer(layer, false);
    ASSERT_TRUE(skinLayer && eyesLayer);
    NextFrame();
    Project->Undo();
    ExpectShows(skin, skinLayer, skinBefore, true);
    ExpectShows(eyes, eyesLayer, eyesBefore, true);
    NextFrame();
    Project->Redo();
    ExpectShows(skin, skinLayer, skinAfter, true);
    ExpectShows(eyes, eyesLayer, eyesAfter, true);
}

// A later layer is left alone by the steps made before it: the first layer's
// image alone goes back, and the picture is composed from both.
TEST_F(FirstLayerUndoTest, ASecondLayerKeepsItsPaintWhenEarlierStepsAreUndone)
{
    TQORMaterialMapSource* map = MakeMap("Skin.png", 64, 64, false);
    const TMapState before = State(map);
    NextFrame();
    Edit(map, EEdit::Invert, 0);
    TQORMaterialMapSource* first = FirstLayer(map);
    TKSN_LayerDefinition* top = Project->MapLayers->CreateNewLayer();
    TQORMaterialMapSource* second = map->GetMapLayer(top, true);
    ASSERT_TRUE(first && second);
    second->ClearToValue(7);
    const TMapState secondBefore = State(second);
    NextFrame();
    Project->Undo();
    EXPECT_EQ(Colour(first), before.Colour);
    EXPECT_EQ(Colour(second), secondBefore.Colour);
    EXPECT_EQ(Alpha(second), secondBefore.Alpha);
}

// A resize before the layer cannot follow: its undo would have to resize
// every layer image, those made later too. Both lists are emptied, as
// deleting or merging layers empties them, and nothing undoes into the
// composite any more. The resize waits on the undo list, or, undone, on the
// redo list.
class FirstLayerAfterResize : public FirstLayerUndoTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FirstLayerAfterResize, LeavesNothingToUndoOrRedo)
{
    const bool waitingRedo = GetParam();
    TQORMaterialMapSource* map = MakeMap("Skin.png", 64, 64, false);
    NextFrame();
    Stroke({map}, 90);
    NextFrame();
    Project->SetupUndoForMapAndLayersEdit(map, false);
    map->Resize(128, 128);
    Project->OnWholeMapChanged(map);
    if (waitingRedo) {
        NextFrame();
        Project->Undo();
        ASSERT_EQ(map->GetWidth(), 64);
    }
    const int side = map->GetWidth();
    const std::vector<unsigned char> picture = Colour(map);
    TQORMaterialMapSource* layerMap = FirstLayer(map);
    ASSERT_NE(layerMap, nullptr);
    EXPECT_EQ(Project->UndoList, nullptr);
    EXPECT_EQ(Project->RedoList, nullptr);
    NextFrame();
    Project->Undo();
    NextFrame();
    Project->Redo();
    EXPECT_EQ(map->GetWidth(), side);
    EXPECT_EQ(layerMap->GetWidth(), side);
    EXPECT_EQ(Colour(layerMap), picture);
    map->ResolveLayers(false);
    EXPECT_EQ(Colour(map), picture);
}

INSTANTIATE_TEST_SUITE_P(Lists, FirstLayerAfterResize, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ResizeWaitingRedo" : "ResizeWaitingUndo");
                         });

} // namespace
} // namespace ksn_undo_test
