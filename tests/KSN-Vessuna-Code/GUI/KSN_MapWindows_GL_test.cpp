// A Maps-tab entry drawn in the real window (Xvfb with Mesa) and read back:
// the map's thumbnail inside a bevel, the yellow outline of a highlighted
// map, and an empty square once the map is gone.
#include "KSN_MainWindowGLTestSupport.h"

#include "KSN_MapWindows.h"
#include "QORMaterialMapSource.h"

#include "KsnTestReadBack.h"

#include <GL/gl.h>

#include <array>

namespace {

class MapEntryDrawn : public MainWindowGLFixture {
protected:
    void SetUp() override
    {
        MainWindowGLFixture::SetUp();
        TKSN_Project::RegisterMapHooks();
    }
    void Frame()
    {
        Layout();
        MainWindowGLFixture::Frame();
    }
    static bool Near(TPixel a, TPixel b, int tolerance = 12) { return MainWindowGLFixture::Near(a, b, tolerance); }

    // Every pixel of the 16 x 16 map set to one colour (the map is not told).
    static void Fill(TQORMaterialMapSource* map, unsigned char r, unsigned char g, unsigned char b)
    {
        unsigned char* p = map->GetPixels();
        for (int i = 0; i < 16 * 16; ++i) {
            p[3 * i] = r;
            p[3 * i + 1] = g;
            p[3 * i + 2] = b;
        }
    }
    // A 16 x 16 map of one colour, told of it and looked up by its ID.
    static TQORMaterialMapSource* SolidMap(unsigned char r, unsigned char g, unsigned char b)
    {
        TQORMaterialMapSource* map = Project->CreateMapSource();
        map->SetDimensions(16, 16, 3);
        Fill(map, r, g, b);
        map->OnWholeMapChanged();
        map->RegisterForLookup();
        return map;
    }
    // The map's 90-pixel entry on top of everything, in the middle of the window, drawn once.
    TKSN_MapNode* CentredEntry(TQORMaterialMapSource* map)
    {
        auto* entry = new TKSN_MapNode(&W(), map->GetID());
        entry->SetPosition(WindowW / 2 - 45, WindowH / 2 - 45);
        entry->SetSize(90, 90);
        entry->AutoSize = false;
        entry->Pop();
        Frame();
        return entry;
    }
};

TEST_F(MapEntryDrawn, TheEntryShowsItsMapItsHighlightAndNothingOnceTheMapIsGone)
{
    TQORMaterialMapSource* map = SolidMap(0, 200, 0);
    TKSN_MapNode* entry = CentredEntry(map);
    const int cx = entry->AbsX + 45, cy = entry->AbsY + 45;
    EXPECT_TRUE(Near(At(cx, cy), {0, 200, 0})) << At(cx, cy)[0] << "," << At(cx, cy)[1] << "," << At(cx, cy)[2];
    EXPECT_FALSE(Near(At(cx, entry->AbsY + 1), {255, 255, 0}));

    map->multiSelected = true;
    Frame();
    EXPECT_TRUE(Near(At(cx, entry->AbsY + 1), {255, 255, 0})) << At(cx, entry->AbsY + 1)[2];
    EXPECT_TRUE(Near(At(cx, cy), {0, 200, 0}));

    // The map deleted while its entry is still there: a plain white square.
    Project->Maps->SelectItem(map->GetID(), false, false);
    Project->Maps->DeleteSelectedItems();
    Frame();
    EXPECT_TRUE(Near(At(cx, cy), {255, 255, 0}) == false);
    EXPECT_TRUE(Near(At(cx, cy), {255, 255, 255})) << At(cx, cy)[0] << "," << At(cx, cy)[1] << "," << At(cx, cy)[2];
}

// The entry follows its map: a change the map is told of shows on the next
// frame, while frames with no change reuse the thumbnail made before (bytes
// written behind the map's back stay unseen until a change is reported).
TEST_F(MapEntryDrawn, TheEntryShowsEachReportedChangeAndRebuildsNothingInBetween)
{
    TQORMaterialMapSource* map = SolidMap(0, 200, 0);
    TKSN_MapNode* entry = CentredEntry(map);
    const int cx = entry->AbsX + 45, cy = entry->AbsY + 45;
    const auto shown = [&] { return std::to_string(At(cx, cy)[0]) + "," + std::to_string(At(cx, cy)[1]) + "," +
                                    std::to_string(At(cx, cy)[2]); };
    ASSERT_TRUE(Near(At(cx, cy), {0, 200, 0})) << shown();

    Fill(map, 200, 0, 0);
    Frame();
    EXPECT_TRUE(Near(At(cx, cy), {0, 200, 0})) << "nothing reported, nothing rebuilt: " << shown();
    map->OnWholeMapChanged();
    Frame();
    EXPECT_TRUE(Near(At(cx, cy), {200, 0, 0})) << "a whole-map change: " << shown();

    Fill(map, 0, 0, 200);
    float uvMin[2] = {0.0f, 0.0f}, uvMax[2] = {1.0f, 1.0f};
    map->OnPartialMapChanged(uvMin, uvMax);
    Frame();
    EXPECT_TRUE(Near(At(cx, cy), {0, 0, 200})) << "a painted area: " << shown();
}

} // namespace
