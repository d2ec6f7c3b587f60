// Map commands on real maps with undo, the new-map window, the brush
// commands and the option dialogs.
#include "KSN_Gui_BrushBrowser.h"
#include "KSN_FileMapsTestSupport.h"

#include "GuiTheme.h"
#include "KSN_MapLayer.h"
#include "KSN_MapPixelOps.h"
#include "KSN_Startup_Services.h"
#include "KSN_ToolKinds.h"
#include "KSN_Undo.h"
#include "KSN_Viewport.h"
#include "QORMaterial.h"

#include <algorithm>
#include <cstring>

namespace {

using Px = std::array<unsigned char, 3>;

// Drives numbered map, brush and dialog commands through Dispatch on a fixture project and checks
// what they leave behind: pixel bytes, undo and redo steps, printed messages, queued events and
// window state. A typical test makes maps, highlights some, scripts the Provider's answers,
// dispatches and compares. The print log, event queue and box list accumulate, so they are emptied
// just before the dispatch whose output is counted. Separate tests call the pixel loops directly
// against plain integer formulas. Two derived fixtures add a material channel to bind maps to and
// a way to click dialog buttons.
class MapCommands : public FileMapsFixture {
protected:
    TKSN_NewMapWindow& NewMap() { return *KSN_GetNewMapWindow(); }
};

// [SECTION] Pixels, each undone bit-exactly

TEST_F(MapCommands, PixelCommandsGiveTheirValuesAndUndoRestoresEveryByte)
{
    struct TCase {
        int command;
        std::vector<Px> in, out;
    };
    // All three commands divide integers and drop the remainder. For 460, 120 becomes (120 - 20) *
    // 255 / 200 = 127.5, stored as 127. For 461 each byte v becomes 255 - v. For 462 the three
    // channels take their mean: (0 + 10 + 255) / 3 gives 88 and (200 + 100 + 1) / 3 gives 100.
    const TCase cases[] = {
        // Normalise: darkest 20 and brightest 220 of the whole map.
        {460, {Px{20, 20, 20}, Px{120, 120, 120}, Px{220, 220, 220}}, {Px{0, 0, 0}, Px{127, 127, 127}, Px{255, 255, 255}}},
        {461, {Px{0, 10, 255}, Px{200, 100, 1}, Px{7, 8, 9}}, {Px{255, 245, 0}, Px{55, 155, 254}, Px{248, 247, 246}}},
        {462, {Px{0, 10, 255}, Px{200, 100, 1}, Px{7, 8, 9}}, {Px{88, 88, 88}, Px{100, 100, 100}, Px{8, 8, 8}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.command);
        TQORMaterialMapSource* map = MakeMap("Skin.png", 3, 1, [&](int i) { return c.in[size_t(i)]; });
        Highlight(map, false);
        // This is a copy, so it keeps the old bytes while the command rewrites the map in place,
        // and it can be compared with the map again after Undo.
        const std::vector<unsigned char> before = Pixels(map);
        EXPECT_TRUE(Dispatch(c.command));
        std::vector<unsigned char> expected;
        for (const Px& p : c.out) expected.insert(expected.end(), p.begin(), p.end());
        EXPECT_EQ(Pixels(map), expected);
        Project->Undo();
        EXPECT_EQ(Pixels(map), before);
    }
}

TEST_F(MapCommands, NormaliseLooksOnlyAtUnmaskedPixelsAndWithoutAMapWarns)
{
    // The fourth level, 250, is brighter than the other three, so it shows whether the masked
    // pixel was measured. If it were, the range would be 20 to 250 and 220 would become 200 * 255
    // / 230 = 221 instead of 255.
    TQORMaterialMapSource* map = MakeMap("m.png", 4, 1, [](int i) {
        const unsigned char v[4] = {20, 120, 220, 250};
        return Px{v[i], v[i], v[i]};
    });
    map->GetAlphaMask().SetDimensions(4, 1, 1);
    unsigned char* mask = map->GetAlphaMask().GetPixels();
    mask[0] = mask[1] = mask[2] = 255;
    mask[3] = 0;   // masked out: neither measured nor changed
    Highlight(map, false);
    EXPECT_TRUE(Dispatch(460));
    EXPECT_EQ(Pixels(map), (std::vector<unsigned char>{0, 0, 0, 127, 127, 127, 255, 255, 255, 250, 250, 250}));

    // With no map highlighted, 460 still returns true: the refusal shows only in the printed text
    // and in the queued event 12. The log and the queue are emptied first so that both can come
    // only from this dispatch. The clear command, 463, answers the same situation with false.
    Project->ClearManagerSelections(nullptr);
    g_Printed.clear();
    QOREvents_Clean();
    EXPECT_TRUE(Dispatch(460));
    EXPECT_NE(std::find(g_Printed.begin(), g_Printed.end(), std::string(Lang.GetText(1541))), g_Printed.end());
    EXPECT_EQ(CountQueued(12), 1);
}

TEST_F(MapCommands, FoldingTheMaskMixesTowardsTheSecondaryColourAndUndoes)
{
    App->secondaryPaintColor[0] = App->secondaryPaintColor[1] = App->secondaryPaintColor[2] = 0.5f;   // b = 127
    const std::vector<Px> in = {Px{255, 0, 200}, Px{10, 20, 30}, Px{99, 127, 128}};
    TQORMaterialMapSource* map = MakeMap("fold.png", 3, 1, [&](int i) { return in[size_t(i)]; });
    map->GetAlphaMask().SetDimensions(3, 1, 1);
    // The three mask values cover the cases of the formula: 128 mixes, 0 leaves only the secondary
    // colour and 255 leaves the pixel as it was. The first red byte becomes 127 + 128 * 128 / 255
    // = 127 + 64 = 191, the whole second pixel becomes 127, and the third stays 99, 127, 128.
    const unsigned char m[3] = {128, 0, 255};
    std::copy(m, m + 3, map->GetAlphaMask().GetPixels());
    Highlight(map, false);
    const std::vector<unsigned char> before = Pixels(map);
    EXPECT_TRUE(Dispatch(476));
    std::vector<unsigned char> expected;
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) expected.push_back((unsigned char)(127 + (int(in[size_t(i)][size_t(c)]) - 127) * m[i] / 255));
    // Truncation toward zero: (0 - 127) * 128 / 255 is -63, not -64.
    EXPECT_EQ(expected[1], 127 - 63);
    EXPECT_EQ(Pixels(map), expected);
    // The mask is gone after the fold because its effect is now in the colours. If it stayed, the
    // map would be faded a second time wherever it is shown through its mask.
    EXPECT_FALSE(map->HasAlphaMask());
    Project->Undo();
    EXPECT_EQ(Pixels(map), before);
}

// With map layers the map shows the composite of its layers, rebuilt over
// its own pixels and mask: the fold goes into the current layer's image
// (its mask made opaque), so the composite shows it, and Undo and Redo take
// it back and make it again byte for byte. A map without an image for the
// current layer is left alone and records nothing. The fold went into the
// map's own pixels, which the next composite overwrote.
TEST_F(MapCommands, FoldingWithMapLayersFoldsTheCurrentLayersImage)
{
    App->secondaryPaintColor[0] = App->secondaryPaintColor[1] = App->secondaryPaintColor[2] = 1.0f;   // b = 255
    const std::vector<Px> in = {Px{255, 0, 200}, Px{10, 20, 30}, Px{99, 127, 128}};
    const unsigned char m[3] = {128, 0, 255};
    TQORMaterialMapSource* map = MakeMap("layered.png", 3, 1, [&](int i) { return in[size_t(i)]; });
    TQORMaterialMapSource* other = MakeMap("other.png", 3, 1, [](int) { return Px{1, 2, 3}; });
    // Both maps get the same layer group and the same mask, so the only difference that matters
    // later is which of them has an image for the current layer.
    for (TQORMaterialMapSource* each : {map, other}) {
        each->SetLayerTopGroup(Project->MapLayers);
        each->GetAlphaMask().SetDimensions(3, 1, 1);
        std::copy(m, m + 3, each->GetAlphaMask().GetPixels());
    }
    // The first layer takes both maps over; the second, current, has an
    // image of the first map only.
    ASSERT_NE(Project->MapLayers->CreateNewLayer(), nullptr);
    auto* top = dynamic_cast<TKSN_MapLayer*>(Project->MapLayers->CreateNewLayer());
    ASSERT_NE(top, nullptr);
    Project->MapLayers->GetRootLayerGroup()->SetCurrentLayer(top);
    // Passing true makes the layer's image if there is none. The later call for the other map
    // passes false, which only looks, so that check cannot create the very image it expects to be
    // absent.
    TQORMaterialMapSource* image = map->GetMapLayer(top, true);
    ASSERT_NE(image, nullptr);
    for (int i = 0; i < 3; ++i) std::copy(in[size_t(i)].begin(), in[size_t(i)].end(), image->GetPixels() + 3 * i);
    std::copy(m, m + 3, image->GetAlphaMask().GetPixels());
    // Returns the mask bytes by value, so a mask taken before the fold stays comparable after the
    // fold, Undo and Redo have rewritten the original.
    const auto mask = [](TQORMaterialMapSource* of) {
        const unsigned char* p = of->GetAlphaMask().GetPixels();
        return std::vector<unsigned char>(p, p + of->GetAlphaMask().GetPixelBytes());
    };
    // Walks the whole undo list and counts its nodes. The test compares this count before and
    // after the command, so steps recorded while the layers were set up do not matter.
    const auto steps = [] {
        int n = 0;
        for (TKSN_Undo_Node* node = Project->UndoList; node; node = node->Next) ++n;
        return n;
    };
    // Three snapshots are needed: the layer image must change, while the first map's own pixels
    // and all of the other map must not.
    const std::vector<unsigned char> before = Pixels(image), ownBefore = Pixels(map), otherBefore = Pixels(other);
    const std::vector<unsigned char> opaque(3, 255), maskBefore = mask(image);
    std::vector<unsigned char> folded;
    // The same fold as without layers, now towards 255. The first pixel's green becomes 255 + (0 -
    // 255) * 128 / 255 = 127, its blue 255 - 27 = 228, the second pixel turns white and the third
    // is unchanged.
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            folded.push_back((unsigned char)(255 + (int(in[size_t(i)][size_t(c)]) - 255) * m[i] / 255));
    const int stepsBefore = steps();

    // Both maps are highlighted for one command. Only the first has an image to fold, so exactly
    // one new undo step also proves that the other map was passed over.
    Highlight(map, false);
    Highlight(other);
    EXPECT_TRUE(Dispatch(476));
    EXPECT_EQ(Pixels(image), folded);
    EXPECT_EQ(mask(image), opaque);
    EXPECT_EQ(Pixels(map), ownBefore) << "the map's own pixels are the composite's";
    EXPECT_EQ(Pixels(other), otherBefore);
    EXPECT_EQ(other->GetMapLayer(top, false), nullptr) << "no image is made for the fold";
    EXPECT_EQ(steps(), stepsBefore + 1) << "one map-edit step, for the image folded";
    // The resolved pixels are the composite, which must equal the folded image because the current
    // layer is opaque after the fold. The 9 bytes are 3 pixels of 3 channels.
    const unsigned char* shown = map->GetResolvedPixels();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(shown, shown + 9), folded) << "the composite shows the fold";

    Project->Undo();
    EXPECT_EQ(Pixels(image), before);
    EXPECT_EQ(mask(image), maskBefore);
    Project->Redo();
    EXPECT_EQ(Pixels(image), folded);
    EXPECT_EQ(mask(image), opaque);
    // The pointer is fetched again after Undo and Redo instead of reusing the earlier one, so the
    // check reads the composite as it stands now.
    shown = map->GetResolvedPixels();
    EXPECT_EQ(std::vector<unsigned char>(shown, shown + 9), folded) << "and shows it again after Redo";
}

TEST(MapPixelOps, FoldNormaliseAndGreyAgreeWithTheirFormulas)
{
    // One base per channel: black, the middle and white. Each grey input pixel therefore tests
    // differences of both signs, and with them the truncation toward zero on either side of the
    // base. The mask steps by 5 so that it hits both 0 and 255.
    const int base[3] = {0, 127, 255};
    for (int c = 0; c < 256; ++c)
        for (int m = 0; m < 256; m += 5) {
            unsigned char p[3] = {(unsigned char)c, (unsigned char)c, (unsigned char)c};
            const unsigned char mask = (unsigned char)m;
            KSN_FoldAlphaMapPixels(p, &mask, 1, base);
            for (int k = 0; k < 3; ++k) ASSERT_EQ(p[k], base[k] + (c - base[k]) * m / 255) << c << " " << m;
        }
    // Every range of levels, every value in it, with and without a mask.
    for (int low = 0; low < 255; low += 7)
        for (int high = low + 1; high < 256; high += 5) {
            std::vector<unsigned char> rgb;
            // Each pixel carries the tested level in red and the two ends of the range in green
            // and blue. The pixel for level v is at index v - low, so its red byte is at 3 * (v -
            // low).
            for (int v = low; v <= high; ++v) rgb.insert(rgb.end(), {(unsigned char)v, (unsigned char)low, (unsigned char)high});
            // A mask that is 255 throughout must give the same result as no mask at all, so both
            // paths of the function are run on equal copies of the data.
            std::vector<unsigned char> masked = rgb, mask(rgb.size() / 3, 255);
            KSN_NormaliseMapPixels(rgb.data(), nullptr, rgb.size() / 3);
            KSN_NormaliseMapPixels(masked.data(), mask.data(), mask.size());
            for (int v = low; v <= high; ++v) {
                ASSERT_EQ(rgb[size_t(3 * (v - low))], (v - low) * 255 / (high - low)) << low << " " << high << " " << v;
                ASSERT_EQ(masked[size_t(3 * (v - low))], rgb[size_t(3 * (v - low))]);
            }
        }
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; g += 7) {
            // Blue is held at 255, which keeps the sum high and would expose a sum kept in one
            // byte: r = g = 255 would have to give 765 / 3 = 255. Only the first channel is
            // compared here; the random-pixel test compares all three.
            unsigned char p[3] = {(unsigned char)r, (unsigned char)g, 255};
            KSN_GreyMapPixels(p, 1);
            ASSERT_EQ(p[0], (r + g + 255) / 3);
        }
}

TEST_F(MapCommands, ResizingSkipsMapsOfTheSizeAndCountsTheOthers)
{
    // The second map already has the target size of 8 x 8 and must be skipped. The message is
    // therefore expected to name 2 resized maps although 3 are highlighted.
    TQORMaterialMapSource* maps[3] = {MakeMap("a.png", 4, 4, [](int) { return Px{1, 2, 3}; }),
                                      MakeMap("b.png", 8, 8, [](int) { return Px{1, 2, 3}; }),
                                      MakeMap("c.png", 2, 6, [](int) { return Px{1, 2, 3}; })};
    Highlight(maps[0], false);
    Highlight(maps[1]);
    Highlight(maps[2]);
    // Resizing takes two commands: 466 opens the window filled in from the highlighted maps, and
    // 459 applies the sizes on its gauges and closes it. The gauges have to be set between the
    // two.
    EXPECT_TRUE(Dispatch(466));
    ASSERT_TRUE(NewMap().Shown);
    EXPECT_EQ(NewMap().GetMapWidth(), 4);   // the first highlighted map's size
    NewMap().WidthControl->Gauge->SetValue(8.0f, false);
    NewMap().HeightControl->Gauge->SetValue(8.0f, false);
    g_Printed.clear();
    EXPECT_TRUE(Dispatch(459));
    for (TQORMaterialMapSource* map : maps) {
        EXPECT_EQ(map->GetWidth(), 8);
        EXPECT_EQ(map->GetHeight(), 8);
    }
    EXPECT_TRUE(WasPrinted(Format(Lang.GetText(1105), 2, 8, 8)));
    EXPECT_FALSE(NewMap().Shown);
    // The maps are handled in order, so the newest undo step belongs to the last one resized. One
    // Undo brings back that map's width of 2.
    Project->Undo();
    EXPECT_EQ(maps[2]->GetWidth(), 2) << "each resize has its undo step";
}

// [SECTION] The new-map window

TEST_F(MapCommands, CreatingProposesAFreeNameAndRefusesATakenOne)
{
    TQORMaterialMapSource* taken = MakeMap("New Map.PNG", 2, 2, [](int) { return Px{0, 0, 0}; });
    EXPECT_TRUE(Dispatch(472));
    ASSERT_TRUE(NewMap().Shown);
    EXPECT_STREQ(NewMap().NameField->EditField->GetText(), "New Map (1).PNG");
    EXPECT_EQ(NewMap().GetMapWidth(), QORDefaultTextureSize);

    // The same name in other letters is taken; the window stays open.
    NewMap().NameField->EditField->SetText("new map.png");
    // The count is taken after the first map exists and is used twice: it must be unchanged after
    // the refused name and one higher after the accepted one.
    const int maps = Project->Maps->items->Count();
    g_Printed.clear();
    Provider.Boxes.clear();
    // The sizes are set before the refused attempt and not again. The map made at the second
    // attempt must be 16 x 8, which shows that a refusal keeps what was entered in the window.
    NewMap().WidthControl->Gauge->SetValue(16.0f, false);
    NewMap().HeightControl->Gauge->SetValue(8.0f, false);
    EXPECT_FALSE(Dispatch(471, NewMap().NameField->GetID()));
    ASSERT_FALSE(Provider.Boxes.empty());
    EXPECT_EQ(Provider.Boxes.back().Text, Format(Lang.GetText(1215), "new map.png"));
    EXPECT_TRUE(NewMap().Shown);
    EXPECT_EQ(Project->Maps->items->Count(), maps);

    NewMap().NameField->EditField->SetText("Paint.png");
    EXPECT_TRUE(Dispatch(471, NewMap().NameField->GetID()));
    EXPECT_FALSE(NewMap().Shown);
    ASSERT_EQ(Project->Maps->items->Count(), maps + 1);
    // The new map is not returned by the command. It is found through the ID selected in the map
    // manager, so this also relies on creation selecting the map it makes.
    auto* made = dynamic_cast<TQORMaterialMapSource*>(__GetThingyFromID(Project->Maps->GetSelectedItemID()));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, taken);
    EXPECT_STREQ(made->GetName(), "Paint.png");
    EXPECT_EQ(made->GetWidth(), 16);
    EXPECT_EQ(made->GetHeight(), 8);
}

// With map layers a map shows the composite of its layers: a new map's
// first layer takes its default colour, opaque, so the map shows that
// colour as a map made without layers does.
TEST_F(MapCommands, CreatingWithMapLayersShowsTheDefaultColour)
{
    // The order of the passes matters because both use one project: the layers made in the second
    // pass stay in it, so the pass without layers has to come first.
    for (bool layered : {false, true}) {
        SCOPED_TRACE(layered ? "with map layers" : "without");
        TKSN_LayerGroup* root = Project->MapLayers->GetRootLayerGroup();
        if (layered && root->GetAllLayers().empty()) {
            ASSERT_NE(root->CreateNewLayer(), nullptr);
            ASSERT_NE(root->CreateNewLayer(), nullptr);
        }
        EXPECT_TRUE(Dispatch(472));
        NewMap().NameField->EditField->SetText(layered ? "Layered.png" : "Plain.png");
        NewMap().WidthControl->Gauge->SetValue(16.0f, false);
        NewMap().HeightControl->Gauge->SetValue(8.0f, false);
        ASSERT_TRUE(Dispatch(471, NewMap().NameField->GetID()));
        auto* made = dynamic_cast<TQORMaterialMapSource*>(__GetThingyFromID(Project->Maps->GetSelectedItemID()));
        ASSERT_NE(made, nullptr);
        const float* colour = made->GetDefaultColor();
        // The default colour is held as floats from 0 to 1 and becomes bytes by truncation, so 0.5
        // gives 127 and not 128. The expected bytes are built the same way to match exactly.
        const unsigned char expected[3] = {(unsigned char)(colour[0] * 255.0f), (unsigned char)(colour[1] * 255.0f),
                                           (unsigned char)(colour[2] * 255.0f)};
        const unsigned char* shown = made->GetResolvedPixels();
        ASSERT_NE(shown, nullptr);
        // Wrong pixels are counted instead of asserted one by one, so a bad fill gives one failure
        // with a number rather than up to 128 of them.
        int wrong = 0;
        for (int i = 0; i < 16 * 8; ++i) wrong += std::memcmp(shown + 3 * i, expected, 3) != 0;
        EXPECT_EQ(wrong, 0) << "pixels not of the default colour";
        // A null mask pointer is accepted, since a map without a mask hides nothing. If there is a
        // mask, all 128 of its pixels must be 255.
        if (const unsigned char* alpha = made->GetResolvedAlphaMaskPixels()) {
            EXPECT_EQ(std::count(alpha, alpha + 16 * 8, 255), 16 * 8) << "the map is opaque";
        }
    }
}

TEST_F(MapCommands, ResizeModeWithoutAMapWarnsAndStaysClosed)
{
    g_Printed.clear();
    EXPECT_FALSE(Dispatch(466));
    EXPECT_FALSE(NewMap().Shown);
    // The window is put into resize mode by hand and executed directly, which bypasses the
    // command. It must refuse to open by itself when there is no map to resize.
    NewMap().Mode = TKSN_NewMapWindow::ModeResize;
    NewMap().MapToResize = nullptr;
    NewMap().Execute();
    EXPECT_FALSE(NewMap().Shown);
    EXPECT_NE(std::find(g_Printed.begin(), g_Printed.end(), std::string(Lang.GetText(1541))), g_Printed.end());
}

// [SECTION] Channels and drops

class MapBinding : public MapCommands {
protected:
    // The base set-up has to run first because importing the cube and making the map need its
    // project. A failed ASSERT here keeps the test body from running, so the tests can use the
    // five pointers without checking them.
    void SetUp() override
    {
        MapCommands::SetUp();
        Object = ImportCube("body.obj");
        Mesh = Object->Mesh.get();
        ASSERT_TRUE(Mesh->Materials && Mesh->Materials->GetItemCount() > 0);
        Material = KSN_MaterialFromThingy(Mesh->Materials->GetItem(0));
        ASSERT_NE(Material, nullptr);
        Channel = Material->GetChannelFromName("Color");
        ASSERT_NE(Channel, nullptr);
        Map = MakeMap("skin.png", 2, 2, [](int) { return Px{9, 9, 9}; });
        // The events carry IDs and not pointers, so whatever they name is registered for lookup
        // before any event is sent. Tests that use another channel register that one as well.
        for (TQORThingy* t : std::initializer_list<TQORThingy*>{Mesh, Material, Channel}) t->RegisterForLookup();
    }
    // Builds a request whose four ID slots hold channel, mesh, material and map, in that order. A
    // map ID of 0 asks to clear the channel. With command 375 the slot stays 0 and the caller adds
    // the dropped text as a string parameter. The caller owns the event, which is why each call is
    // wrapped in a unique_ptr.
    TQOREvent* Bind(uint32_t map, int command = 468)
    {
        auto* e = new TQOREvent(KestruneEvents_CommandCB, 0, command);
        e->idParameters[0] = Channel->GetID();
        e->idParameters[1] = Mesh->GetID();
        e->idParameters[2] = Material->GetID();
        e->idParameters[3] = map;
        return e;
    }
    TKSN_Object* Object = nullptr;
    TKSN_Mesh* Mesh = nullptr;
    TQORMaterial* Material = nullptr;
    TQORMaterialChannel* Channel = nullptr;
    TQORMaterialMapSource* Map = nullptr;
};

TEST_F(MapBinding, BindingTheMapAChannelShowsChangesNothing)
{
    std::unique_ptr<TQOREvent> bind(Bind(Map->GetID()));
    EXPECT_TRUE(Dispatch(*bind));
    // A channel does not hold the map itself. Its map ID names a binding object, and that object
    // points to the map source, so the check follows two links.
    auto* binding = dynamic_cast<TQORMaterialMap*>(__GetThingyFromID(Channel->GetMapID()));
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->GetMapSource(), Map);
    // The last undo node serves as a marker. If it is still the same node after the refused
    // requests, none of them has appended a step.
    TKSN_Undo_Node* recorded = Project->UndoList ? Project->UndoList->GetLast() : nullptr;
    ASSERT_NE(recorded, nullptr) << "the binding is one undo step";
    std::unique_ptr<TQOREvent> again(Bind(Map->GetID()));
    EXPECT_FALSE(Dispatch(*again));

    // Refused requests record no step, which would take the next Undo: the
    // same map again, clearing a channel without a map, a map that is gone.
    TQORMaterialChannel* bump = Material->GetChannelFromName("Bump");
    ASSERT_NE(bump, nullptr);
    bump->RegisterForLookup();
    std::unique_ptr<TQOREvent> clearEmpty(Bind(0));
    clearEmpty->idParameters[0] = bump->GetID();
    EXPECT_FALSE(Dispatch(*clearEmpty));
    std::unique_ptr<TQOREvent> gone(Bind(4000000000u));
    EXPECT_FALSE(Dispatch(*gone));
    EXPECT_EQ(Project->UndoList ? Project->UndoList->GetLast() : nullptr, recorded);

    // Clearing a "Transparency" channel at full strength asks to reset it.
    TQORMaterialChannel* transparency = Material->GetChannelFromName("Transparency");
    ASSERT_NE(transparency, nullptr);
    transparency->RegisterForLookup();
    // The channel first needs a map of its own, because clearing one without a map is refused, as
    // shown above. The answer is scripted before the clear, and the box list is emptied so that
    // exactly one question can be counted.
    std::unique_ptr<TQOREvent> onTransparency(Bind(Map->GetID()));
    onTransparency->idParameters[0] = transparency->GetID();
    EXPECT_TRUE(Dispatch(*onTransparency));
    transparency->Strength = 1.0f;
    std::unique_ptr<TQOREvent> clear(Bind(0));
    clear->idParameters[0] = transparency->GetID();
    Provider.Answers = {TOSBoxAnswer::Yes};
    Provider.Boxes.clear();
    EXPECT_TRUE(Dispatch(*clear));
    EXPECT_EQ(transparency->GetMapID(), 0u);
    ASSERT_EQ(Provider.Boxes.size(), 1u);
    EXPECT_EQ(Provider.Boxes[0].Text, Lang.GetText(635));
    EXPECT_EQ(transparency->Strength, 0.0f);
}

TEST_F(MapBinding, AChannelDropOfAMapReferenceQueuesTheBindingOnlyForARealMap)
{
    const std::string id = std::to_string(Map->GetID());
    // The same reference is sent in two spellings, so the prefix must be matched without regard to
    // case. The drop does not bind anything itself: it queues one 468 with the channel and map IDs
    // filled in.
    for (const std::string& text : {"map " + id, "MAP " + id}) {
        QOREvents_Clean();
        std::unique_ptr<TQOREvent> drop(Bind(0, 375));
        drop->AssignStringParameter(text.c_str(), 0);
        EXPECT_TRUE(Dispatch(*drop));
        ASSERT_EQ(QOREvents_GetEventCount(), 1) << text;
        TQOREvent* queued = QOREvents_PeekEvent(0);
        EXPECT_EQ(queued->GetCommand(), 468);
        EXPECT_EQ(queued->idParameters[3], Map->GetID());
        EXPECT_EQ(queued->idParameters[0], Channel->GetID());
    }
    // A payload without a number, or naming no map, would clear the channel: nothing happens.
    for (const char* text : {"map abc", "map 4000000000"}) {
        QOREvents_Clean();
        std::unique_ptr<TQOREvent> drop(Bind(0, 375));
        drop->AssignStringParameter(text, 0);
        EXPECT_TRUE(Dispatch(*drop));
        EXPECT_EQ(QOREvents_GetEventCount(), 0) << text;
    }
}

TEST_F(MapBinding, AMapDroppedOnAViewportNeedsTheChannelDisplayMode)
{
    TKSN_ViewportPanel* panel = W().ViewportPanels[0];
    TKSN_Viewport* viewport = panel->GetViewport();
    ASSERT_NE(viewport, nullptr);
    // Sends one drop to the panel at the given position and returns the command's result, so that
    // both display modes are tested with the same payload.
    auto drop = [&](int x, int y) {
        TQOREvent e(KestruneEvents_CommandCB, panel->GetID(), 469);
        e.AssignStringParameter(("Map " + std::to_string(Map->GetID())).c_str(), 0);
        e.SetX(x);
        e.SetY(y);
        return Dispatch(e);
    };
    // In this mode the drop is turned down: it returns false, prints text 1075 and queues one 278.
    // In mode 3 below, a miss returns true and queues neither 278 nor 468, so a missed drop is not
    // treated as a refusal.
    viewport->DisplayMode = 1;
    g_Printed.clear();
    QOREvents_Clean();
    EXPECT_FALSE(drop(5, 5));
    EXPECT_NE(std::find(g_Printed.begin(), g_Printed.end(), std::string(Lang.GetText(1075))), g_Printed.end());
    EXPECT_EQ(CountQueued(278), 1);

    // In the channel mode a drop where no polygon lies does nothing.
    viewport->DisplayMode = 3;
    QOREvents_Clean();
    g_Printed.clear();
    EXPECT_TRUE(drop(0, 0));
    EXPECT_EQ(CountQueued(468), 0);
    EXPECT_EQ(CountQueued(278), 0);
}

// [SECTION] Deleting

TEST_F(MapCommands, DeletingAsksAndNoKeepsTheMaps)
{
    TQORMaterialMapSource* a = MakeMap("a.png", 2, 2, [](int) { return Px{0, 0, 0}; });
    TQORMaterialMapSource* b = MakeMap("b.png", 2, 2, [](int) { return Px{0, 0, 0}; });
    Highlight(a, false);
    Highlight(b);
    Provider.Answers = {TOSBoxAnswer::No};
    EXPECT_FALSE(Dispatch(470));
    ASSERT_EQ(Provider.Boxes.size(), 1u);
    EXPECT_EQ(Provider.Boxes[0].Text, "Are you sure you want to delete the 2 selected items?");
    EXPECT_EQ(Project->Maps->items->Count(), 2);
    // The maps are not highlighted again before the second try. Answering No must therefore leave
    // the highlight as well as the maps, or there would be nothing to delete here.
    Provider.Answers = {TOSBoxAnswer::Yes};
    EXPECT_TRUE(Dispatch(470));
    EXPECT_EQ(Project->Maps->items->Count(), 0);
}

// [SECTION] Brush colours and pop-ups

TEST_F(MapCommands, SwappingTwiceRestoresTheColoursAndPrintsOnce)
{
    // The print handlers are lambdas without captures, so the counters have to be static for them
    // to reach. Statics keep their values when the test is repeated in one process, hence the
    // reset on the next line.
    static int printed, repeated;
    printed = repeated = 0;
    OS.AssignOnPrintMessage([](char*) { ++printed; });
    OS.AssignOnPrintMessageNoRepeatFailed([](char*) { ++repeated; });
    // The last message is forgotten so that the first swap's text counts as new. The second swap
    // prints the same text again and goes to the other handler, which gives one call to each.
    OS.LastMessageText.clear();
    const float primary[3] = {0.1f, 0.2f, 0.3f}, secondary[3] = {0.9f, 0.8f, 0.7f};
    std::copy(primary, primary + 3, App->paintColor);
    std::copy(secondary, secondary + 3, App->secondaryPaintColor);
    EXPECT_TRUE(Dispatch(487));
    EXPECT_EQ(App->paintColor[0], secondary[0]);
    EXPECT_TRUE(Dispatch(487));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(App->paintColor[i], primary[i]);
        EXPECT_EQ(App->secondaryPaintColor[i], secondary[i]);
    }
    EXPECT_EQ(printed, 1);
    EXPECT_EQ(repeated, 1);

    // During a stroke of a paint brush nothing changes and nothing is printed.
    struct TStrokeBrush : public virtual TKSN_PaintBrush {};
    // The brush lives on the stack, so currentTool is set back to null before the test ends. Left
    // set, it would point to a destroyed object.
    TStrokeBrush brush;
    App->currentTool = &brush;
    Project->PaintingFlag = true;
    EXPECT_TRUE(Dispatch(487));
    EXPECT_EQ(App->paintColor[0], primary[0]);
    EXPECT_EQ(printed + repeated, 2);
    Project->PaintingFlag = false;
    App->currentTool = nullptr;

    EXPECT_TRUE(Dispatch(488));
    EXPECT_EQ(App->paintColor[0], 0.0f);
    EXPECT_EQ(App->secondaryPaintColor[2], 1.0f);
    EXPECT_FALSE(Dispatch(478));
    EXPECT_FALSE(Dispatch(490));
}

TEST(BrushPopups, PopupsStayInsideTheWindow)
{
    struct TCase {
        int x, y, ex, ey;
    };
    // Window 1000 x 800, pop-up 200 x 300.
    for (const TCase& c : {TCase{950, 100, 800, 100}, TCase{100, 700, 100, 490}, TCase{-20, -5, 0, 0},
                           TCase{800, 490, 800, 490}}) {
        int x = c.x, y = c.y;
        KSN_ClampPopupPosition(x, y, 1000, 800, 200, 300);
        EXPECT_EQ(x, c.ex) << c.x;
        EXPECT_EQ(y, c.ey) << c.y;
    }
}

TEST_F(MapCommands, TheShapeLibraryOpensBesideItsButtonInsideTheWindow)
{
    TGui_Node* popup = W().BrushShapeLibraryWindow;
    TGui_Node* button = W().BrushShapeButton;
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(button, nullptr);
    TQOREvent e(KestruneEvents_CommandCB, 0, 481);
    e.SetDispatcher(button);
    // Twice the window size is outside it whatever size the fixture gave it, so both coordinates
    // have to be clamped. The pop-up ends flush with the right edge and 10 pixels above the
    // bottom.
    e.SetX(W().Width * 2);
    e.SetY(W().Height * 2);
    EXPECT_TRUE(Dispatch(e));
    EXPECT_TRUE(popup->Shown);
    EXPECT_EQ(popup->X, W().Width - popup->Width);
    EXPECT_EQ(popup->Y, W().Height - popup->Height - 10);

    // A stale library entry still closes its pop-up.
    TQOREvent take(KestruneEvents_CommandCB, 123456789u, 483);
    EXPECT_TRUE(Dispatch(take));
    EXPECT_FALSE(popup->Shown);
}

// [SECTION] Option dialogs

class OptionDialogs : public MapCommands {
protected:
    // Calls the button's click callback with the button's own event, so no mouse position or event
    // queue is involved. The result is whatever the callback returns.
    static bool Click(TGui_Button* button)
    {
        TQOREvent* e = button->ClickEvent;
        return e->callback(e);
    }
};

TEST_F(OptionDialogs, TheUndoLimitIsStoredOnlyWhenTheGaugeMoved)
{
    TKSN_OptionsWindow& w = *KSN_GetOptionsWindow();
    // The limit in force can be larger than the gauge can show. The dialog therefore has to tell
    // an untouched gauge from a moved one: storing the gauge's value on every OK would cut 1024
    // down to the gauge's top.
    App->undoLimit = 1024;
    EXPECT_TRUE(Dispatch(453));
    ASSERT_TRUE(w.Shown);
    Layout();
    EXPECT_STREQ(w.UndoLimitGauge->Gauge->GetName(), "1024 MB") << "the limit in force, not the gauge's top";
    EXPECT_TRUE(Click(w.OkButton));
    EXPECT_FALSE(w.Shown);
    EXPECT_EQ(App->undoLimit, 1024) << "an untouched gauge keeps the stored limit";

    w.Execute();
    // A value between two whole numbers shows the rounding: 127.5 is shown and stored as 128,
    // where truncation would give 127.
    w.UndoLimitGauge->Gauge->SetValue(127.5f, false);
    Layout();
    EXPECT_STREQ(w.UndoLimitGauge->Gauge->GetName(), "128 MB");
    EXPECT_TRUE(Click(w.OkButton));
    EXPECT_EQ(App->undoLimit, 128);

    w.Execute();
    w.UndoLimitGauge->Gauge->SetValue(3.0f, false);
    // The box is set to the opposite of the stored option, so Cancel has two pending changes to
    // drop: the gauge's 3 and this one.
    w.LoadDefaultProjectBox->Pressed = !App->loadDefaultProject;
    const bool load = App->loadDefaultProject;
    EXPECT_TRUE(Click(w.CancelButton));
    EXPECT_EQ(App->undoLimit, 128);
    EXPECT_EQ(App->loadDefaultProject, load);

    // A callback whose owner is not the window does nothing.
    TQOREvent stray(TKSN_OptionsWindow::OkClickedCB, 0, -1);
    EXPECT_FALSE(TKSN_OptionsWindow::OkClickedCB(&stray));
}

TEST_F(OptionDialogs, TheUndoFieldShowsTheLimitInForceUntilTheGaugeMoves)
{
    TKSN_OptionsWindow& w = *KSN_GetOptionsWindow();
    TGui_EditField& field = *w.UndoLimitGauge->Gauge->EditField;
    // A moved value of 0 is a real setting, so untouched is marked by a negative number. The rows
    // with 1024 show the difference: left alone the field reads 1,024, while moving the gauge to
    // 255 or 0 replaces it with that value.
    struct TCase {
        int Limit;
        float Moved;        // the gauge's value set after opening; < 0: untouched
        const char* Shown;  // the field's text
    } const cases[] = {
        {1024, -1.0f, "1,024"}, {257, -1.0f, "257"}, {256, -1.0f, "256"},
        {1024, 255.0f, "255"},  {1024, 0.0f, "0"},   {0, -1.0f, "0"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Limit);
        SCOPED_TRACE(c.Moved);
        App->undoLimit = c.Limit;
        w.Execute();
        if (c.Moved >= 0.0f) w.UndoLimitGauge->Gauge->SetValue(c.Moved, false);
        Layout();
        EXPECT_STREQ(field.GetText(), c.Shown);
        EXPECT_TRUE(Click(w.CancelButton));
    }
}

TEST_F(OptionDialogs, AnUndoLimitOfZeroDropsTheStepsKeptSoFar)
{
    TKSN_OptionsWindow& w = *KSN_GetOptionsWindow();
    // 1 is the smallest whole limit that still records and 0 turns recording off, so the two
    // passes lie on either side of the point where the lists are dropped.
    for (int limit : {1, 0}) {
        SCOPED_TRACE(limit);
        App->undoLimit = 1024;
        // The first step is undone and so moves to the redo list, and recording the second leaves
        // it there. Both lists then hold a step before OK is clicked, which the two ASSERTs
        // confirm.
        Project->SetupUndoForTiling("first", false);
        Project->Undo();
        Project->SetupUndoForTiling("second", true);
        ASSERT_NE(Project->UndoList, nullptr);
        ASSERT_NE(Project->RedoList, nullptr);
        w.Execute();
        w.UndoLimitGauge->Gauge->SetValue(float(limit), false);
        EXPECT_TRUE(Click(w.OkButton));
        EXPECT_EQ(App->undoLimit, limit);
        // With recording on the steps stay; off, they would restore old
        // states over edits that have no steps.
        EXPECT_EQ(Project->UndoList != nullptr, limit > 0);
        EXPECT_EQ(Project->RedoList != nullptr, limit > 0);
        // Both lists are emptied so that the steps kept at limit 1 cannot be mistaken for those of
        // the next pass.
        Project->EmptyUndoStack();
        Project->EmptyRedoStack();
    }
    App->undoLimit = 1024;
}

TEST_F(OptionDialogs, CancelRedrawsTheViewportsOnlyAfterABrightnessChange)
{
    TKSN_OptionsWindow& w = *KSN_GetOptionsWindow();
    const float saved = QORglutWigits_InterfaceBrightness;
    for (const float brightness : {saved, 0.25f}) {
        SCOPED_TRACE(brightness);
        w.Execute();
        Layout();
        // The brightness is changed only after the window has opened, as a user would do it, so
        // the window can compare it with the value at opening. The first pass writes the same
        // value back and must cause no redraw.
        QORglutWigits_InterfaceBrightness = brightness;
        // Every viewport's status is cleared after the layout, so a nonzero status later can only
        // come from the click on Cancel.
        for (TKSN_Viewport* v : App->viewports)
            if (v) v->ClearRenderedSceneStatus();
        EXPECT_TRUE(Click(w.CancelButton));
        EXPECT_FALSE(w.Shown);
        EXPECT_EQ(QORglutWigits_InterfaceBrightness, brightness) << "Cancel restores nothing";
        bool redrawn = false;
        for (TKSN_Viewport* v : App->viewports)
            if (v && v->shown) redrawn = redrawn || v->GetRenderedSceneStatus() != 0;
        EXPECT_EQ(redrawn, brightness != saved);
    }
    // The brightness is a global and Cancel does not put it back, so the test does, or later tests
    // would start at 0.25.
    QORglutWigits_InterfaceBrightness = saved;
}

TEST_F(OptionDialogs, RenderOptionsShowPercentAndKeepWhatWasNotTouched)
{
    TKSN_RenderOptionsWindow& w = *KSN_GetRenderOptionsWindow();
    Project->RenderQualityB = 0.5f;
    // A strength of 12 would be 1200 percent, but the gauge stops at 1000. Reading every gauge
    // back on OK would reduce it to 10, so the untouched value must stay 12. The displacement
    // gauge is moved, and its 250 is stored as 2.5.
    Project->GlobalBumpStrength = 12.0f;
    Project->GlobalDisplacementStrengthB = 1.0f;
    Project->RenderBumpMaps = true;
    w.Execute(W().ViewportPanels[0]);
    EXPECT_FLOAT_EQ(w.QualityGauge->Gauge->GetValue(), 50.0f);
    EXPECT_FLOAT_EQ(w.BumpGauge->Gauge->GetValue(), 1000.0f);
    w.DisplacementGauge->Gauge->SetValue(250.0f, false);
    w.Flags[3]->Pressed = false;   // "Use bump maps"
    g_Printed.clear();
    EXPECT_TRUE(Click(w.OkButton));
    EXPECT_FALSE(w.Shown);
    EXPECT_FLOAT_EQ(Project->RenderQualityB, 0.5f);
    EXPECT_FLOAT_EQ(Project->GlobalBumpStrength, 12.0f);
    EXPECT_FLOAT_EQ(Project->GlobalDisplacementStrengthB, 2.5f);
    EXPECT_FALSE(Project->RenderBumpMaps);
    EXPECT_NE(std::find(g_Printed.begin(), g_Printed.end(),
                        std::string("Press the [b]R[/b] hotkey to toggle the [b]Quick Render[/b] mode.")),
              g_Printed.end());

    // The second round changes a gauge and a flag and cancels. The values to expect are those left
    // by the OK above, not the ones set at the start.
    w.Execute(W().ViewportPanels[0]);
    w.QualityGauge->Gauge->SetValue(10.0f, false);
    w.Flags[3]->Pressed = true;
    EXPECT_TRUE(Click(w.CancelButton));
    EXPECT_FLOAT_EQ(Project->RenderQualityB, 0.5f);
    EXPECT_FALSE(Project->RenderBumpMaps);
}

} // namespace

namespace {

// [SECTION] Map files and drops

int g_CancelledWithMaps = -1;

TEST_F(MapCommands, DeletingStopsTheBackgroundWorkWhileTheMapsStillExist)
{
    TQORMaterialMapSource* a = MakeMap("a.png", 2, 2, [](int) { return Px{0, 0, 0}; });
    Highlight(a, false);
    // The value -1 means that the canceller never ran, which a count of 0 could not be told from a
    // call made after the deletion.
    g_CancelledWithMaps = -1;
    // The canceller records how many maps exist when it is called. A count of 1 proves that
    // background work is stopped before the map is deleted; in the other order it could still be
    // using the map's pixels. It has no captures, so the number goes into a global.
    KSN_AssignViewportDependentCancellers([] { g_CancelledWithMaps = Project->Maps->items->Count(); }, nullptr);
    Provider.Answers = {TOSBoxAnswer::Yes};
    EXPECT_TRUE(Dispatch(470));
    // The canceller is removed again because it reads Project, and the assignment would otherwise
    // outlast this test.
    KSN_AssignViewportDependentCancellers(nullptr, nullptr);
    EXPECT_EQ(g_CancelledWithMaps, 1);
    EXPECT_EQ(Project->Maps->items->Count(), 0);
    EXPECT_EQ(CountQueued(432), 1);
}

TEST_F(MapCommands, ImageFilesBecomeMapsOrReplaceTheDroppedOnMap)
{
    // The picture file is made by exporting a map of 4 x 2, a size the 2 x 2 target map does not
    // have. A width of 4 later shows that the file really replaced that map's content.
    TQORMaterialMapSource* source = MakeMap("src.png", 4, 2, [](int i) { return Px{(unsigned char)(i * 10), 7, 9}; });
    const std::string png = (Store.Folder / "tile.png").string();
    ASSERT_TRUE(source->ExportFile(png.c_str()));
    const int maps = Project->Maps->items->Count();

    Provider.Choices = {png};
    QOREvents_Clean();
    EXPECT_TRUE(Dispatch(374));
    ASSERT_EQ(Project->Maps->items->Count(), maps + 1);
    auto* imported = dynamic_cast<TQORMaterialMapSource*>(__GetThingyFromID(Project->Maps->GetSelectedItemID()));
    ASSERT_NE(imported, nullptr);
    EXPECT_NE(imported, source);
    EXPECT_EQ(imported->GetWidth(), 4);
    for (int c : {12, 434, 435}) EXPECT_GE(CountQueued(c), 1) << c;
    Provider.Choices = {""};
    EXPECT_FALSE(Dispatch(374));

    // Dropped on the Maps tab: onto a map it replaces that map, elsewhere it is a new map.
    TQORMaterialMapSource* small = MakeMap("small.png", 2, 2, [](int) { return Px{0, 0, 0}; });
    TQOREvent onMap(KestruneEvents_CommandCB, 0, 376);
    // The first ID slot names the map under the drop. The second event leaves the slot unset, and
    // the same file then becomes a new map instead.
    onMap.idParameters[0] = small->GetID();
    onMap.AssignStringParameter(png.c_str(), 0);
    const int before = Project->Maps->items->Count();
    EXPECT_TRUE(Dispatch(onMap));
    EXPECT_EQ(small->GetWidth(), 4);
    EXPECT_EQ(Project->Maps->items->Count(), before);
    TQOREvent onTab(KestruneEvents_CommandCB, 0, 376);
    onTab.AssignStringParameter(png.c_str(), 0);
    EXPECT_TRUE(Dispatch(onTab));
    EXPECT_EQ(Project->Maps->items->Count(), before + 1);
    // A map reference or a file that is not there changes nothing.
    for (const std::string& text : {"Map " + std::to_string(small->GetID()), (Store.Folder / "gone.png").string()}) {
        TQOREvent e(KestruneEvents_CommandCB, 0, 376);
        e.AssignStringParameter(text.c_str(), 0);
        EXPECT_TRUE(Dispatch(e));
        EXPECT_EQ(Project->Maps->items->Count(), before + 1) << text;
    }
}

TEST_F(MapCommands, ExportingWithoutAHighlightedMapWarnsAndShowsTheMapsTab)
{
    MakeMap("a.png", 2, 2, [](int) { return Px{0, 0, 0}; });
    // The selection is cleared although a map exists, so the refusal is about the highlight and
    // not about an empty project.
    Project->ClearManagerSelections(nullptr);
    for (int command : {381, 382, 383}) {
        g_Printed.clear();
        QOREvents_Clean();
        EXPECT_FALSE(Dispatch(command)) << command;
        EXPECT_NE(std::find(g_Printed.begin(), g_Printed.end(), std::string(Lang.GetText(1541))), g_Printed.end());
        // The two exports, 381 and 382, queue event 12 along with the warning. The import, 383,
        // prints the same warning but leaves the queue without it.
        EXPECT_EQ(CountQueued(12), command == 383 ? 0 : 1) << command;
    }
}

// Import Into Current Layer with a highlighted map but no map layer at all
// brings nothing in, and says why, naming the file.
TEST_F(MapCommands, ImportIntoTheCurrentLayerWithoutAMapLayerSaysWhyNothingCameIn)
{
    TQORMaterialMapSource* map = MakeMap("a.png", 2, 2, [](int) { return Px{0, 0, 0}; });
    const std::string png = (Store.Folder / "tile.png").string();
    // The file is a valid picture written by the map itself, so the import can fail only for want
    // of a layer.
    ASSERT_TRUE(map->ExportFile(png.c_str()));
    Highlight(map);
    g_Printed.clear();
    Provider.Choices = {png};
    EXPECT_TRUE(Dispatch(383));
    EXPECT_TRUE(WasPrinted("There is no map layer to import \"" + png + "\" into: create a map layer first."));
    EXPECT_EQ(Pixels(map), std::vector<unsigned char>(12, 0));
    EXPECT_STREQ(map->GetName(), "a.png");
}

TEST_F(MapBinding, AnImageDroppedOnTheBumpRowBindsANewMapThere)
{
    TQORMaterialMapSource* source = MakeMap("src.png", 2, 2, [](int) { return Px{1, 2, 3}; });
    const std::string png = (Store.Folder / "bumpy.png").string();
    ASSERT_TRUE(source->ExportFile(png.c_str()));
    TQORMaterialChannel* bump = Material->GetChannelFromName("Bump");
    ASSERT_NE(bump, nullptr);
    bump->RegisterForLookup();
    // Starts from the request for the Color channel and redirects it to Bump. String 0 holds the
    // file and string 1 the row's name. Unlike a dropped map reference, which queues a 468, a file
    // is imported and bound before the dispatch returns.
    std::unique_ptr<TQOREvent> drop(Bind(0, 375));
    drop->idParameters[0] = bump->GetID();
    drop->AssignStringParameter(png.c_str(), 0);
    drop->AssignStringParameter("Bump", 1);
    const int maps = Project->Maps->items->Count();
    QOREvents_Clean();
    EXPECT_TRUE(Dispatch(*drop));
    EXPECT_EQ(Project->Maps->items->Count(), maps + 1);
    auto* binding = dynamic_cast<TQORMaterialMap*>(__GetThingyFromID(bump->GetMapID()));
    ASSERT_NE(binding, nullptr);
    ASSERT_NE(binding->GetMapSource(), nullptr);
    EXPECT_NE(binding->GetMapSource(), source);
    EXPECT_EQ(CountQueued(299), 1);
    EXPECT_EQ(Channel->GetMapID(), 0u) << "the Color row is untouched";
}

} // namespace

namespace {

// A locked or hidden current map layer takes no edits from the pixel
// commands (normalise, invert, grey, clear, fold alpha) nor a picture from
// Import Into Current Layer, as it takes none from the brushes: each says
// so, and the layer's image and the undo list stay as they were. They
// edited it.
TEST_F(MapCommands, ALockedOrHiddenCurrentLayerRefusesThePixelCommandsAndTheImport)
{
    TQORMaterialMapSource* map = MakeMap("a.png", 2, 1, [](int) { return Px{9, 9, 9}; });
    map->SetLayerTopGroup(Project->MapLayers);
    auto* layer = dynamic_cast<TKSN_MapLayer*>(Project->MapLayers->CreateNewLayer());
    ASSERT_NE(layer, nullptr);
    layer->SetName("%s", "Top");
    Project->MapLayers->GetRootLayerGroup()->SetCurrentLayer(layer);
    TQORMaterialMapSource* image = map->GetMapLayer(layer, true);
    ASSERT_NE(image, nullptr);
    // Fills 2 pixels of 3 channels with a level the commands would visibly alter: inverting, for
    // example, would turn 50 into 205. The opaque mask keeps every pixel open to editing, so only
    // the layer's state can hold the commands back.
    std::fill(image->GetPixels(), image->GetPixels() + 6, 50);
    image->GetAlphaMask().ClearToValue(255);
    const std::string png = (Store.Folder / "tile.png").string();
    ASSERT_TRUE(map->ExportFile(png.c_str()));
    const std::vector<unsigned char> before = Pixels(image);
    const TKSN_Undo_Node* newest = Project->UndoList ? Project->UndoList->GetLast() : nullptr;
    for (const bool locked : {true, false}) {
        // Both states are lifted first, so in each pass exactly one of them is on and the message
        // can name only that one.
        layer->Unlock();
        layer->Unhide();
        locked ? layer->Lock() : layer->Hide();
        const std::string said = std::string("The image map layer 'Top' is ") + (locked ? "locked" : "hidden");
        for (const int command : {460, 461, 462, 463, 476, 383}) {
            SCOPED_TRACE(said + ", command " + std::to_string(command));
            Highlight(map, false);
            g_Printed.clear();
            Provider.Choices = {png};
            // The result is left unchecked. The refusal is judged by the message, the unchanged
            // image and the undo list still ending in the same step.
            Dispatch(command);
            EXPECT_TRUE(WasPrinted(said));
            EXPECT_EQ(Pixels(image), before);
            EXPECT_EQ(Project->UndoList ? Project->UndoList->GetLast() : nullptr, newest);
        }
    }
}

TEST_F(MapCommands, ClearingFillsWithTheSecondaryColourAndLeavesATransparentMask)
{
    App->secondaryPaintColor[0] = 1.0f;
    App->secondaryPaintColor[1] = 0.5f;
    App->secondaryPaintColor[2] = 0.0f;
    TQORMaterialMapSource* a = MakeMap("a.png", 2, 1, [](int) { return Px{9, 9, 9}; });
    TQORMaterialMapSource* b = MakeMap("b.png", 2, 1, [](int) { return Px{9, 9, 9}; });
    // Only the first map has a mask, so one command covers both cases. The colours are filled in
    // either way, and the existing mask is set to 0; the colour 0.5 becomes 127 by truncation.
    a->GetAlphaMask().SetDimensions(2, 1, 1);
    Highlight(a, false);
    Highlight(b);
    g_Printed.clear();
    EXPECT_TRUE(Dispatch(463));
    for (TQORMaterialMapSource* map : {a, b})
        EXPECT_EQ(Pixels(map), (std::vector<unsigned char>{255, 127, 0, 255, 127, 0}));
    EXPECT_EQ(a->GetAlphaMask().GetPixels()[0], 0);
    EXPECT_TRUE(WasPrinted(Format(Lang.GetText(1107), 2)));
    Project->Undo();
    EXPECT_EQ(Pixels(b), (std::vector<unsigned char>{9, 9, 9, 9, 9, 9}));

    // With nothing highlighted this command returns false and queues nothing at all, whereas 460
    // returns true and queues event 12.
    Project->ClearManagerSelections(nullptr);
    QOREvents_Clean();
    EXPECT_FALSE(Dispatch(463));
    EXPECT_EQ(QOREvents_GetEventCount(), 0);
}

TEST_F(MapCommands, ACR2ExportOfAnObjObjectAsksForTheOriginalFirst)
{
    // The object comes from an OBJ file, so a CR2 export needs an original file to work from. When
    // no file is chosen the command returns false, and it must not leave an output file behind.
    ImportCube("body.obj");
    KSN_GetExportWindow()->FileName = (Store.Folder / "out.cr2").string();
    Provider.Choices = {""};
    EXPECT_FALSE(Dispatch(401));
    ASSERT_FALSE(Provider.Boxes.empty());
    EXPECT_EQ(Provider.Boxes[0].Text, Lang.GetText(1048));
    EXPECT_FALSE(std::filesystem::exists(Store.Folder / "out.cr2"));
}

} // namespace

namespace {

// The vectorised pixel loops against their plain formulas, byte for byte,
// over random pixels and an odd count (the loops' tails included).
TEST(MapPixelOps, EveryByteMatchesThePlainFormulaOverRandomPixels)
{
    constexpr size_t Count = 1003;
    std::vector<unsigned char> rgb(3 * Count), mask(Count);
    // The seed is fixed, so a failing index is the same in every run. The top byte of the state is
    // used because the low bits of such a generator repeat after short periods; the overflow of
    // the unsigned product is well defined and intended.
    uint32_t state = 99u;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return (unsigned char)(state >> 24);
    };
    // The levels run from 30 to 179, so they reach neither 0 nor 255 and normalising always has
    // something to stretch.
    for (unsigned char& b : rgb) b = (unsigned char)(30 + next() % 150);
    // About a quarter of the mask is forced to 0 and the rest takes mixed values, so the loops
    // meet hidden, partly visible and opaque pixels side by side.
    for (unsigned char& m : mask) m = next() % 4 == 0 ? 0 : next();

    std::vector<unsigned char> ours = rgb;
    KSN_InvertMapPixels(ours.data(), Count);
    for (size_t i = 0; i < rgb.size(); ++i) ASSERT_EQ(ours[i], 255 - rgb[i]) << i;

    ours = rgb;
    KSN_GreyMapPixels(ours.data(), Count);
    for (size_t i = 0; i < Count; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(ours[3 * i + size_t(c)], (rgb[3 * i] + rgb[3 * i + 1] + rgb[3 * i + 2]) / 3);

    // The base differs in each channel, so a loop that mixed up the channels would give wrong
    // bytes.
    const int base[3] = {255, 100, 0};
    ours = rgb;
    KSN_FoldAlphaMapPixels(ours.data(), mask.data(), Count, base);
    for (size_t i = 0; i < Count; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(ours[3 * i + size_t(c)], base[c] + (rgb[3 * i + size_t(c)] - base[c]) * mask[i] / 255) << i;

    const unsigned char* masks[2] = {nullptr, mask.data()};
    for (const unsigned char* m : masks) {
        // The limits start the wrong way round so that the first measured byte sets both. They are
        // shared by all three channels, and any nonzero mask value counts as visible.
        int low = 255, high = 0;
        for (size_t i = 0; i < Count; ++i)
            if (!m || m[i])
                for (int c = 0; c < 3; ++c) {
                    low = std::min<int>(low, rgb[3 * i + size_t(c)]);
                    high = std::max<int>(high, rgb[3 * i + size_t(c)]);
                }
        ours = rgb;
        KSN_NormaliseMapPixels(ours.data(), m, Count);
        for (size_t i = 0; i < Count; ++i)
            for (int c = 0; c < 3; ++c) {
                const int v = rgb[3 * i + size_t(c)];
                // The mask only selects pixels here and does not weight them: at 0 the byte stays
                // as it was, and at any other value the pixel gets the full stretch.
                ASSERT_EQ(ours[3 * i + size_t(c)], (m && !m[i]) ? v : (v - low) * 255 / (high - low)) << i;
            }
    }
}

} // namespace

namespace {

TEST_F(MapCommands, ColourPickersStoreOnlyAConfirmedChoice)
{
    // The picker starts from the current colour; the scripted one hands it back.
    TQORMaterialMapSource* a = MakeMap("a.png", 2, 1, [](int) { return Px{0, 0, 0}; });
    TQORMaterialMapSource* b = MakeMap("b.png", 2, 1, [](int) { return Px{0, 0, 0}; });
    const float red[3] = {1.0f, 0.0f, 0.0f};
    a->SetDefaultColor(red);
    Highlight(a, false);
    Highlight(b);
    // Only the first highlighted map has the red default, and the picker must open with it. The
    // second map turning red shows that the confirmed colour goes to every highlighted map and not
    // just to the one it was read from.
    EXPECT_TRUE(Dispatch(464));
    ASSERT_EQ(Provider.Colours.size(), 1u);
    EXPECT_EQ(Provider.Colours[0], (std::array<unsigned char, 3>{255, 0, 0}));
    EXPECT_EQ(b->GetDefaultColor()[0], 1.0f);
    EXPECT_EQ(b->GetDefaultColor()[1], 0.0f);

    App->paintColor[0] = 0.0f;
    App->secondaryPaintColor[0] = 1.0f;
    // From here the picker reports that it was not confirmed. Both brush commands still return
    // true, so only the unchanged colours show that the choice was dropped.
    Provider.ConfirmColour = false;
    EXPECT_TRUE(Dispatch(485));
    EXPECT_TRUE(Dispatch(486));
    EXPECT_EQ(App->paintColor[0], 0.0f);
    EXPECT_EQ(App->secondaryPaintColor[0], 1.0f);
}

TEST_F(MapCommands, RenamingNeedsAHighlightedMapAndOpensTheRenameWindow)
{
    g_Printed.clear();
    QOREvents_Clean();
    EXPECT_FALSE(Dispatch(473));
    EXPECT_NE(std::find(g_Printed.begin(), g_Printed.end(), std::string(Lang.GetText(1542))), g_Printed.end());
    EXPECT_EQ(CountQueued(12), 1);

    TQORMaterialMapSource* a = MakeMap("Skin.png", 2, 1, [](int) { return Px{0, 0, 0}; });
    Highlight(a, false);
    EXPECT_TRUE(Dispatch(473));
    ASSERT_TRUE(W().RenameWindow->Shown);
    // The window must hold the highlighted map itself, not only show its name, because the name
    // alone would not prove which object is about to be renamed.
    EXPECT_EQ(W().RenameWindow->GetThingy(), a);
    EXPECT_STREQ(W().RenameWindow->NameField->EditField->GetText(), "Skin.png");
    W().RenameWindow->Hide();
}

} // namespace
