// The classic selection brush base, the bitmap and layer brushes, the
// symmetric-selection command and the neighbourhood softening on the
// fixture grid.
#include "KSN_SelectionTestSupport.h"

#include "KSN_MeshArtifacts.h"
#include "KSN_PolygonLayer.h"
#include "QOREvents.h"
#include "QORMemory.h"

#include <cmath>

namespace {

using namespace ksn_select_test;

class ClassicTest : public SelectionFixture {
protected:
    void SetUp() override
    {
        SelectionFixture::SetUp();
        // The brush library stands behind the project's shape: the test's image is the shape.
        TKSN_ToolProjectHooks hooks = KSN_GetToolProjectHooks();
        hooks.IsBrushShapeValid = [](float, float) { return true; };
        KSN_SetToolProjectHooks(hooks);
    }

    // A w x h brush shape image of the pixels given (row 0 first) and an empty companion image.
    static void SetShape(int w, int h, const std::vector<unsigned char>& pixels)
    {
        std::vector<unsigned char> companion(size_t(w * h), 0);
        Project->BrushShapeImage.CreateWithPixelData(const_cast<unsigned char*>(pixels.data()), w, h, 1, false);
        Project->SimplifiedBrushShapeImage.CreateWithPixelData(companion.data(), w, h, 1, false);
    }

    // A Layer Brush whose empty shape reaches only the polygon under the
    // pointer, painting into layer 3 alone, every polygon in no layer.
    TKSN_LayerBrush* PointerOnlyLayerBrush()
    {
        auto* brush = Make<TKSN_LayerBrush>();
        SetShape(64, 64, std::vector<unsigned char>(64 * 64, 0));
        SelectionBrushSize = 0.1f;
        Project->PolygonLayers[3]->Enable();
        Project->PolygonLayers[3]->multiSelected = true;
        Project->CurrentLayerIndex = 3;
        for (int p = 0; p < Mesh->GetPCount(); ++p) Mesh->Polygons[p].LayerFlags = 0;
        return brush;
    }
};

// A press on the side symmetry ignores prints text 1192; a mirrored replay
// of a press opens no second undo node; Right To Left is one step named
// "Right To Left for selection", and without a selection it warns.
TEST_F(ClassicTest, SymmetryMessagesMirroredReplaysAndRightToLeft)
{
    auto* brush = Make<TKSN_BitmapBrush>();
    MakeSymmetric();
    const int nodes = CountNodes(Project->UndoList);
    brush->BeforeUse();
    IsMirrorStroke = false;
    brush->OnMouse(Mesh, View, 0, 0, 0.3f, 0.1f);
    IsMirrorStroke = true;
    brush->OnMouse(Mesh, View, 0, 0, -0.3f, 0.1f);
    IsMirrorStroke = false;
    brush->OnMouse(Mesh, View, 0, 1, 0.3f, 0.1f);
    brush->AfterUse();
    NextFrame();
    EXPECT_EQ(CountNodes(Project->UndoList), nodes + 1);
    EXPECT_EQ(CountMessages("print Symmetry is enabled, so operations performed on the opposite side of the object "
                            "will have no effect."),
              1);
    EXPECT_GT(W(V(1, 2)), 0.0f) << "the replay selected the left side";
    EXPECT_EQ(W(V(1, 2)), W(V(3, 2))) << "partners share one weight";

    SetWeights(0.0f);
    Mesh->AfterFullSelection();
    Messages.clear();
    TQOREvent rightToLeft(nullptr, 0, 0);
    EXPECT_FALSE(TKSN_SelectionBrush::SymmetricSelectionCB(&rightToLeft));
    EXPECT_EQ(CountMessages("warning There is no selection to affect"), 1);
    const int quiet = CountNodes(Project->UndoList);

    Mesh->VertexInfo[V(0, 2)].Select = 0.8f;
    Mesh->AfterFullSelection();
    EXPECT_TRUE(TKSN_SelectionBrush::SymmetricSelectionCB(&rightToLeft));
    EXPECT_EQ(CountNodes(Project->UndoList), quiet + 1);
    EXPECT_STREQ(Project->UndoList->GetLast()->Message, "Right To Left for selection");
    EXPECT_EQ(CountMessages("print Right To Left for selection"), 1);
    EXPECT_EQ(W(V(4, 2)), 0.8f) << "the working side's weight copied to its partner";
}

// The shape of a 64 x 32 image spans 2 x size across and half that up; the
// flips mirror it; hardness 1 counts any non-zero pixel full.
TEST_F(ClassicTest, TheBitmapBrushMapsTheShapeOntoTheScreen)
{
    auto* brush = Make<TKSN_BitmapBrush>();
    std::vector<unsigned char> pixels(64 * 32, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) pixels[size_t(y * 64 + x)] = 10;   // the left half
    SetShape(64, 32, pixels);
    SelectionBrushSize = 0.5f;
    SelectionBrushHardness = 0.0f;
    brush->BeforeSelectingVertices(Mesh, View);
    ASSERT_EQ(brush->ShapeWidth, 64);
    ASSERT_EQ(brush->ShapeHeight, 32);
    struct TCase {
        const char* name;
        float dx, dy;
        bool flipX;
        float expected;
    } cases[] = {
        {"left half", -0.45f, 0.0f, false, 10.0f / 255.0f},  {"right half", 0.45f, 0.0f, false, 0.0f},
        {"left rim", -0.49f, 0.24f, false, 10.0f / 255.0f},  {"beyond the width", -0.51f, 0.0f, false, 0.0f},
        {"beyond the height", -0.45f, 0.26f, false, 0.0f},   {"below the height", -0.45f, -0.26f, false, 0.0f},
        {"flipped left", -0.45f, 0.0f, true, 0.0f},           {"flipped right", 0.45f, 0.0f, true, 10.0f / 255.0f},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Project->FlipBrushTextureX = c.flipX;
        EXPECT_FLOAT_EQ(brush->GetAmplitude(0.0f, 0.0f, c.dx, c.dy, 0.5f, 1.0f), c.expected);
    }
    Project->FlipBrushTextureX = false;
    SelectionBrushHardness = 1.0f;
    brush->BeforeSelectingVertices(Mesh, View);
    EXPECT_EQ(brush->GetAmplitude(0.0f, 0.0f, -0.45f, 0.0f, 0.5f, 1.0f), 1.0f);
    EXPECT_EQ(brush->GetAmplitude(0.0f, 0.0f, 0.45f, 0.0f, 0.5f, 1.0f), 0.0f);

    // A stroke: the left half of the footprint selects, the right half not.
    SelectionBrushSize = 0.3f;
    Stroke(brush, {{0.0f, 0.0f}});
    EXPECT_EQ(W(V(1, 2)), 1.0f);
    EXPECT_EQ(W(V(3, 2)), 0.0f);
}

TEST_F(ClassicTest, TheLayerBrushAssignsTheHighlightedLayersWithOneUndo)
{
    auto* brush = Make<TKSN_LayerBrush>();
    SetShape(64, 64, std::vector<unsigned char>(64 * 64, 255));
    SelectionBrushSize = 0.1f;
    for (int layer : {3, 5}) {
        Project->PolygonLayers[layer]->Enable();
        Project->PolygonLayers[layer]->multiSelected = true;
    }
    Project->CurrentLayerIndex = 3;
    View->DisplayMode = 3;
    for (int p = 0; p < Mesh->GetPCount(); ++p) Mesh->Polygons[p].LayerFlags = 0x1;
    Mesh->PolygonFlags[HiddenPolygon] = Mesh->PolygonFlags[LockedPolygon] = 0;
    Mesh->VertexInfo[Hidden].Flags = Mesh->VertexInfo[Locked].Flags = 0;
    Mesh->InvalidateVisibleLookups();
    SetWeights(0.3f);
    std::vector<uint32_t> masks;
    for (int p = 0; p < Mesh->GetPCount(); ++p) masks.push_back(Mesh->Polygons[p].LayerFlags);
    const int nodes = CountNodes(Project->UndoList);

    QOREvents_Clean();
    Stroke(brush, {{0.0f, 0.0f}});
    // The vertex at the centre belongs to the four middle quads: bits 2 and 4 join bit 0.
    for (int p : {5, 6, 9, 10}) EXPECT_EQ(Mesh->Polygons[p].LayerFlags, 0x15u) << p;
    EXPECT_EQ(Mesh->Polygons[0].LayerFlags, 0x1u);
    EXPECT_EQ(W(V(2, 2)), 0.3f) << "the selection is left alone";
    EXPECT_GE(CountMessages("print Adding polygons to the [b]2 highlighted layers[/b]"), 1);
    EXPECT_EQ(CountNodes(Project->UndoList), nodes + 1);
    EXPECT_EQ(Project->UndoList->GetLast()->Kind, 1014);
    bool displayMode = false;
    for (int i = 0; i < QOREvents_GetEventCount(); ++i)
        if (TQOREvent* e = QOREvents_PeekEvent(i); e->GetCommand() == 309 && e->intParameters[0] == 1) displayMode = true;
    EXPECT_TRUE(displayMode) << "the viewport is asked for layer colours";

    // Alt removes; the polygon under the pointer is assigned even where the shape is empty.
    NextFrame();
    OS.SetAltHeld(true);
    Stroke(brush, {{0.0f, 0.0f}});
    for (int p : {5, 6, 9, 10}) EXPECT_EQ(Mesh->Polygons[p].LayerFlags, 0x1u) << p;
    OS.SetAltHeld(false);
    SetShape(64, 64, std::vector<unsigned char>(64 * 64, 0));
    Stroke(brush, {{0.1f, 0.1f}});
    EXPECT_EQ(Mesh->Polygons[10].LayerFlags, 0x15u) << "the polygon under the pointer";
    EXPECT_EQ(Mesh->Polygons[5].LayerFlags, 0x1u);

    // One Undo per stroke restores every mask.
    for (int i = 0; i < 3; ++i) Project->Undo();
    for (int p = 0; p < Mesh->GetPCount(); ++p) EXPECT_EQ(Mesh->Polygons[p].LayerFlags, masks[size_t(p)]) << p;

    // Layer 0 warns at the press and changes nothing, neither through the
    // marks of an earlier pass nor under the pointer.
    Project->CurrentLayerIndex = 0;
    Stroke(brush, {{0.0f, 0.0f}});
    EXPECT_EQ(CountMessages("warning Cannot add or subtract polygons from this layer."), 1);
    for (int p = 0; p < Mesh->GetPCount(); ++p) EXPECT_EQ(Mesh->Polygons[p].LayerFlags, masks[size_t(p)]) << p;
}

// A press the layer set-up refuses (the "All Polygons" layer current, or a
// highlighted layer locked or hidden) warns and changes nothing, and so
// leaves no step behind for Undo to spend on nothing; an allowed press opens
// one.
TEST_F(ClassicTest, ARefusedLayerBrushPressOpensNoUndoStep)
{
    auto* brush = Make<TKSN_LayerBrush>();
    SetShape(64, 64, std::vector<unsigned char>(64 * 64, 255));
    SelectionBrushSize = 0.1f;
    for (int layer : {3, 5}) {
        Project->PolygonLayers[layer]->Enable();
        Project->PolygonLayers[layer]->multiSelected = true;
    }
    Mesh->PolygonFlags[HiddenPolygon] = Mesh->PolygonFlags[LockedPolygon] = 0;
    Mesh->VertexInfo[Hidden].Flags = Mesh->VertexInfo[Locked].Flags = 0;
    Mesh->InvalidateVisibleLookups();
    TKSN_Layer* other = Project->PolygonLayers[5];
    const char* const lockedOrHidden = "warning One or more of the highlighted layers are locked or hidden.";
    const struct {
        const char* name;
        int current;
        bool locked, hidden;
        const char* warning;   // null: the press brushes
    } cases[] = {
        {"a highlighted layer locked", 3, true, false, lockedOrHidden},
        {"All Polygons", 0, false, false, "warning Cannot add or subtract polygons from this layer."},
        {"a highlighted layer hidden", 3, false, true, lockedOrHidden},
        {"both layers shown and unlocked", 3, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project->CurrentLayerIndex = c.current;
        other->Locked = c.locked;
        other->DisplayFlags = c.hidden ? (other->DisplayFlags | 0x20u) : (other->DisplayFlags & ~0x20u);
        std::vector<uint32_t> masks;
        for (int p = 0; p < Mesh->GetPCount(); ++p) masks.push_back(Mesh->Polygons[p].LayerFlags);
        const int nodes = CountNodes(Project->UndoList);
        Messages.clear();
        Stroke(brush, {{0.0f, 0.0f}});
        if (c.warning) {
            EXPECT_EQ(CountMessages(c.warning), 1);
            EXPECT_EQ(CountNodes(Project->UndoList), nodes) << "no step for a press that changes nothing";
            for (int p = 0; p < Mesh->GetPCount(); ++p) EXPECT_EQ(Mesh->Polygons[p].LayerFlags, masks[size_t(p)]) << p;
        } else {
            EXPECT_EQ(CountNodes(Project->UndoList), nodes + 1);
            EXPECT_EQ(Mesh->Polygons[5].LayerFlags & 0x14u, 0x14u) << "the press brushed layers 3 and 5";
        }
    }
}

// A polygon the "Locked Layer" locks stays out of the highlighted layers also
// when it lies right under the pointer; the unlocked one beside it is
// assigned there, as the pointer always assigns its polygon.
TEST_F(ClassicTest, TheLayerBrushLeavesALockedPolygonUnderThePointerAlone)
{
    auto* brush = PointerOnlyLayerBrush();
    constexpr uint32_t lockedLayerBit = 1u << 30, layer3 = 1u << 2;
    Mesh->Polygons[10].LayerFlags = lockedLayerBit;
    ASSERT_TRUE(Project->PolygonLayers[31]->IsEnabled() && Project->PolygonLayers[31]->Locked);
    Project->UpdateLockedLayers();
    Project->UpdateVisibleLayers();
    ASSERT_TRUE(Mesh->PolygonFlags[10] & QORPoly_Locked);
    ASSERT_FALSE(Mesh->PolygonFlags[9] & QORPoly_Locked);

    Stroke(brush, {{0.125f, 0.125f}});   // the middle of polygon 10
    EXPECT_EQ(Mesh->Polygons[10].LayerFlags, lockedLayerBit) << "the locked polygon under the pointer";
    Stroke(brush, {{-0.125f, 0.125f}});   // the middle of polygon 9
    EXPECT_EQ(Mesh->Polygons[9].LayerFlags, layer3) << "the unlocked polygon under the pointer";
    OS.SetAltHeld(true);
    Mesh->Polygons[10].LayerFlags |= layer3;
    Stroke(brush, {{0.125f, 0.125f}});
    OS.SetAltHeld(false);
    EXPECT_EQ(Mesh->Polygons[10].LayerFlags, lockedLayerBit | layer3) << "nor does Alt take a locked polygon out";
}

// With symmetry on, the polygon under the pointer on the side symmetry
// ignores stays out of the layers, as the vertices there do (the footprint
// only repeats the worked side onto them); on the worked side the pointer
// assigns its polygon as ever.
TEST_F(ClassicTest, UnderSymmetryTheLayerBrushLeavesThePointersPolygonOnTheIgnoredSideAlone)
{
    auto* brush = PointerOnlyLayerBrush();
    MakeSymmetric();
    // The polygons paired as the vertices are: a polygon of the right half
    // (columns 2 and 3) stands for its mirror image.
    ASSERT_EQ(Mesh->GetPCount(), 16);
    for (int p = 0; p < 16; ++p) {
        const int mirror = 4 * (p / 4) + 3 - p % 4;
        Mesh->polygonPartners[0][p] = p % 4 >= 2 ? mirror : p;
        Mesh->polygonPartners[1][p] = p % 4 < 2 ? mirror : p;
    }
    Mesh->SetActiveSymmetryMap(false, false);
    constexpr uint32_t layer3 = 1u << 2;

    Stroke(brush, {{0.125f, 0.125f}});   // the middle of polygon 10, on the ignored side
    for (int p = 0; p < 16; ++p) EXPECT_EQ(Mesh->Polygons[p].LayerFlags, 0u) << p;
    Stroke(brush, {{-0.125f, 0.125f}});   // the middle of polygon 9, its mirror image
    EXPECT_EQ(Mesh->Polygons[9].LayerFlags, layer3) << "the worked side's polygon under the pointer";
}

// Softening: mode 1 never lowers, mode 2 never raises; factor 1 gives the
// average, factor 0 the own weight; an all-hidden neighbourhood gives 0.
TEST_F(ClassicTest, SofteningFollowsItsModesAndNeighbourhood)
{
    for (int v = 0; v < 25; ++v) Mesh->VertexInfo[v].Select = float((v * 7) % 10) / 10.0f;
    const int centre = V(2, 2);
    float sum = 0.0f;
    int count = 0;
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) {
            const int v = V(i, j), times = (i == 2 && j == 2) ? 4 : (i == 2 || j == 2) ? 2 : 1;
            sum += float(times) * W(v);
            count += times;
        }
    const float average = sum / float(count), own = W(centre);
    EXPECT_FLOAT_EQ(SoftenVertexSelect(Mesh, centre, 1.0f, 0), average);
    EXPECT_EQ(SoftenVertexSelect(Mesh, centre, 0.0f, 0), own);
    for (int v = 0; v < 25; ++v) {
        for (float factor : {0.0f, 0.3f, 1.0f}) {
            EXPECT_GE(SoftenVertexSelect(Mesh, v, factor, 1), W(v)) << v;
            EXPECT_LE(SoftenVertexSelect(Mesh, v, factor, 2), W(v)) << v;
        }
    }
    for (int p = 0; p < Mesh->GetPCount(); ++p) Mesh->Polygons[p].Select = float(p % 4) / 4.0f;
    for (int p = 1; p < Mesh->GetPCount() - 1; ++p) {
        EXPECT_GE(SoftenPolygonSelect(Mesh, p, 0.5f, 1), Mesh->Polygons[p].Select) << p;
        EXPECT_LE(SoftenPolygonSelect(Mesh, p, 0.5f, 2), Mesh->Polygons[p].Select) << p;
    }

    // Every corner around the vertex hidden: the average is 0.
    for (int v : {V(1, 1), V(2, 1), V(3, 1), V(1, 2), V(2, 2), V(3, 2), V(1, 3), V(2, 3), V(3, 3)})
        Mesh->VertexInfo[v].Flags |= QORPoly_Hidden;
    Mesh->VertexInfo[centre].Select = 0.6f;
    EXPECT_EQ(SoftenVertexSelect(Mesh, centre, 1.0f, 0), 0.0f);
    EXPECT_EQ(SoftenVertexSelect(Mesh, centre, 1.0f, 1), 0.6f);

    // The stored form writes the selection it is given, clamped, in every mode.
    auto* stored = new TKSN_Selection(Mesh->GetVCount(), Mesh->GetID());
    Mesh->SelectionTree->AddItem(stored);
    for (int v = 0; v < 25; ++v) stored->SetVSelect(v, 1.5f);
    const float resolved = W(V(4, 4));
    for (int mode : {0, 1, 2}) {
        SoftenVertexSelect(Mesh, stored, V(4, 4), 1.0f, mode);
        EXPECT_EQ(stored->GetVSelect(V(4, 4)), 1.0f) << mode;
        EXPECT_EQ(W(V(4, 4)), resolved) << "the working weight stays, mode " << mode;
    }
}

TEST_F(ClassicTest, AnUnmorphedMeshHasNoArtifacts)
{
    float* vertexNormals = nullptr;
    float* polygonNormals = nullptr;
    GetDataForSelectArtifacts(Mesh, &vertexNormals, &polygonNormals);
    for (int v = 0; v < Mesh->GetVCount(); ++v) EXPECT_EQ(GetArtifactValue(Mesh, v, vertexNormals, polygonNormals), 0.0f);
    QORfree(vertexNormals);
    QORfree(polygonNormals);
}

} // namespace
