// The preview's choices that need no drawing: which form each blend type
// takes (with the clone's map-layer rule and the tool tab), the generic
// form's alpha ramp, the checkerboard and its rebuilds, and the eraser's
// test for a painted map with an alpha mask.
#include <gtest/gtest.h>

#include "TouchupTestSupport.h"

#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "TouchupPreview.h"

#include <set>

using namespace touchup_test;

namespace {

// gtest builds a fresh fixture for each test, so blend type, tool tab, layers and view size set by
// one test do not reach the next.
class TouchupPreviewFormTest : public TouchupFixture {
protected:
    void SetUp() override
    {
        TouchupFixture::SetUp();
        Etc = new TKSN_TouchupEtcBrush();
        Tools.push_back(Etc);
    }
    // Points at the same brush that SetUp appends to Tools; the tests go through this pointer to
    // set its type.
    TKSN_TouchupEtcBrush* Etc = nullptr;
};

// The ramp climbs by about two per step to 255 at 127, then drops by 1.5 per step: 128 gives 255 -
// 1.5 = 253.5, stored as 253, and 255 gives 255 - 192 = 63. The cases sit on both sides of the
// peak, where an off-by-one would show.
TEST_F(TouchupPreviewFormTest, GenericRampPeaksAtHalfCoverageAndFallsToAQuarterAtFull)
{
    uint8_t T[256];
    touchup_preview::GenericAlphaRamp(T);
    struct Case {
        int Coverage, Alpha;
    };
    for (const Case c : {Case{0, 0}, Case{1, 2}, Case{126, 252}, Case{127, 255}, Case{128, 253}, Case{129, 252},
                         Case{254, 64}, Case{255, 63}}) {
        SCOPED_TRACE(c.Coverage);
        EXPECT_EQ(T[c.Coverage], c.Alpha);
    }
}

TEST_F(TouchupPreviewFormTest, EachBlendTypeTakesItsForm)
{
    // Types with a form of their own; the other sixteen from 0 to 36, such as 1, 14 and 36, must
    // report the generic overlay. A type added to the brush's choice has to be added here too.
    const std::set<int> specific = {0, 3, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 19, 20, 21, 22, 24, 25, 26, 34, 33};
    for (int type = 0; type <= 36; ++type) {
        SCOPED_TRACE(type);
        Etc->SetBlendType(type);
        EXPECT_EQ(Etc->DoDrawGenericOverlay(), !specific.count(type));   // no map layers: the clone is specific
    }
    // Tab 5 sends every type to the generic form.
    App->toolTypeTab = 5;
    // All three are in the specific set above, so a generic answer here can only come from the
    // tab.
    for (int type : {0, 8, 34}) {
        Etc->SetBlendType(type);
        EXPECT_TRUE(Etc->DoDrawGenericOverlay()) << type;
    }
    App->toolTypeTab = 4;
    // The loop left the type at 34, so it is set again; the specific answer shows that the tab is
    // read on each call and leaves nothing behind.
    Etc->SetBlendType(0);
    EXPECT_FALSE(Etc->DoDrawGenericOverlay());
}

TEST_F(TouchupPreviewFormTest, CloneIsGenericOverMoreThanOneVisibleMapLayer)
{
    // The type is set once and only the layers change afterwards, so each answer must follow the
    // current layer list.
    Etc->SetBlendType(33);
    TKSN_MapLayer* first = AddMapLayer("First");
    ASSERT_TRUE(first);
    EXPECT_FALSE(Etc->DoDrawGenericOverlay());   // one visible
    TKSN_MapLayer* second = AddMapLayer("Second");
    ASSERT_TRUE(second);
    EXPECT_TRUE(Etc->DoDrawGenericOverlay());    // two visible
    second->Hide();
    EXPECT_FALSE(Etc->DoDrawGenericOverlay());   // one visible, one hidden
    second->Unhide();
    // Now the other layer is the hidden one: the count of visible layers decides, not which layer
    // it is.
    first->Hide();
    EXPECT_FALSE(Etc->DoDrawGenericOverlay());
}

TEST_F(TouchupPreviewFormTest, CheckerboardHasFourPixelSquaresAndIsRebuiltOnlyForANewSize)
{
    uint8_t first[3] = {}, second[3] = {};
    App->GetBackgroundGridColorsForTextures(first, second);
    // With equal colours the checks below could not tell one square from the other.
    ASSERT_FALSE(std::equal(first, first + 3, second));
    // 801 is not a multiple of 4, so column 800 starts a square cut to one pixel, and a wrong row
    // stride would shift the pattern.
    View()->Resize(0, 0, 801, 600);
    uint8_t* grid = GetBackroundGridOverlayPixels(View());
    ASSERT_TRUE(grid);
    ASSERT_EQ(BackgroundGridOverlayImage->GetWidth(), 801);
    // Rows are packed with no padding, 4 bytes per pixel, and the alpha must be opaque. The lambda
    // reads grid by reference, so it follows a later reassignment.
    const auto is = [&](int c, int r, const uint8_t* colour) {
        const uint8_t* p = grid + (size_t(r) * 801 + size_t(c)) * 4;
        return std::equal(colour, colour + 3, p) && p[3] == 255;
    };
    // For example, column 796 in row 0 gives 199 + 0, odd, so the first colour; column 800 in row
    // 599 gives 200 + 149 = 349, also odd.
    struct Case {
        int C, R;
        bool First;
    };
    // (c >> 2) + (r >> 2) odd takes the first colour.
    for (const Case c : {Case{0, 0, false}, Case{3, 3, false}, Case{4, 0, true}, Case{3, 4, true}, Case{4, 4, false},
                         Case{795, 0, false}, Case{796, 0, true}, Case{799, 0, true}, Case{800, 0, false},
                         Case{800, 4, true}, Case{800, 599, true}}) {
        SCOPED_TRACE(testing::Message() << c.C << "," << c.R);
        EXPECT_TRUE(is(c.C, c.R, c.First ? first : second));
    }
    // The same size keeps the image as it is.
    grid[0] = 42;
    // A rebuild would write the square's colour over the 42 planted in the first byte.
    EXPECT_EQ(GetBackroundGridOverlayPixels(View())[0], 42);
    View()->Resize(0, 0, 802, 600);
    // The pointer is fetched again because the one from before the resize may no longer refer to
    // the current image.
    grid = GetBackroundGridOverlayPixels(View());
    EXPECT_EQ(BackgroundGridOverlayImage->GetWidth(), 802);
    EXPECT_EQ(grid[0], second[0]);
}

TEST_F(TouchupPreviewFormTest, EraseShowsTheGridOnlyWhenAPaintedMapHasAValidMask)
{
    EXPECT_FALSE(touchup_preview::EraseShowsGrid());   // no objects
    TKSN_Object* object = Project->CreateNewObject();
    object->Mesh = Grid(1, 1, -1, 1, -1, 1, 0, true);
    TKSN_Mesh* mesh = object->Mesh.get();
    TQORMaterial* skin = KSN_NewMaterial("Skin");
    mesh->Materials->AddItem(skin);
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    TQORMaterialMapSource* map = Project->CreateMapSource();
    map->Initialize(8, 8, const_cast<float*>(grey));
    Project->AssignMapToMaterialChannel(mesh, map, skin, "Color");
    // Guards the index 0 below: exactly one binding must have come from the assignment.
    ASSERT_TRUE(mesh->MaterialMaps && mesh->MaterialMaps->Count() == 1);
    TQORMaterialMap* binding = (*mesh->MaterialMaps)[0];

    struct Case {
        bool Relevant, Mask, Shows;
    };
    // Each condition is first met alone, so the grid must need both of them.
    for (const Case c : {Case{true, false, false}, Case{false, true, false}, Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.Relevant << c.Mask);
        binding->RelevantToPainting = c.Relevant;
        // Zero dimensions stand for no mask; 8 x 8 matches the map's own size.
        map->GetAlphaMask().SetDimensions(c.Mask ? 8 : 0, c.Mask ? 8 : 0, 1);
        // A mask filled with 255 still brings up the grid, so it is the mask's validity that
        // counts here, not holes in it.
        if (c.Mask) map->GetAlphaMask().ClearToValue(255);
        ASSERT_EQ(map->IsAlphaMaskValid(), c.Mask);
        EXPECT_EQ(touchup_preview::EraseShowsGrid(), c.Shows);
    }
}

} // namespace
