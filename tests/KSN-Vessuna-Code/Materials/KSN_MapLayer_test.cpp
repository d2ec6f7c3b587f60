// Map layers: the blend-type table, the kernel choice, invalidation of the
// maps that hold the layer, and the "mapLayer" block.
#include "KSN_MapLayer.h"
#include "QORMaterialMapSource.h"

#include "QORTextBlock.h"
#include "KsnTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Saves the layer into a fresh temporary file and hands back its whole content, so the tests
// compare blocks as plain strings.
std::string Write(TKSN_MapLayer& layer)
{
    TTempFile out;
    layer.SaveToStream_Text(out.f, true);
    return out.All();
}

// The text without its "ID" lines, the one line that differs between two
// objects with the same content.
std::string WithoutIDLines(const std::string& text)
{
    // Rebuilds the text line by line; every kept line ends in a newline, even if the last one had
    // none.
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text; start then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // Leading tabs are skipped, so an ID line is found at any depth of nesting. The npos check
        // has to come first in the condition below, because compare throws when its position lies
        // past the end of the line.
        const size_t key = line.find_first_not_of('\t');
        if (key == std::string::npos || line.compare(key, 3, "ID\t") != 0)
            kept += line + "\n";
        start = end + 1;
    }
    return kept;
}

// A layer data set that is not a TQORMaterialMapSource. The invalidation test adds its ID to a
// layer's list to see that such an entry does no harm.
struct TLayerDataSetProbe : TKSN_LayerDataSet {};

} // namespace

TEST(MapLayer, BlendTypeNamesFollowTheTable)
{
    const struct { const char* name; const char* shortName; } table[] = {
        {"Normal", "Norm"},         {"Lighten", "Light."},        {"Darken", "Dark."},
        {"Multiply", "Mult."},      {"Overlay", "Overlay"},       {"Hard Light", "Hard L."},
        {"Soft Light", "Soft L."},  {"Dodge", "Dodge"},           {"Burn", "Burn"},
        {"Exclusion", "Excl."},     {"Difference", "Diff."},      {"Hue", "Hue"},
        {"Hue Up", "Hue.Up"},       {"Hue Down", "Hue.Dn"},       {"Lightness", "Ltness"},
        {"Saturation", "Sat."},     {"Saturation Up", "Sat.Up"},  {"Saturation Down", "Sat.Dn"},
        {"RGB Up", "RGB.Up"},       {"RGB Down", "RGB.Dn"},       {"Color", "Color"},
        {"Contrast Up", "Con.Up"},  {"Contrast Down", "Con.Down"},
    };
    TKSN_MapLayer layer;
    // Fatal on purpose: the loop indexes the table up to GetBlendTypeCount(), so a larger count
    // would read past the table's end.
    ASSERT_EQ(layer.GetBlendTypeCount(), int(std::size(table)));
    for (int type = 0; type < layer.GetBlendTypeCount(); ++type) {
        SCOPED_TRACE(type);
        // "Saturation Down" has 15 characters and fills these 16 bytes exactly with its
        // terminator. A longer name in the table needs larger buffers here and in the next test.
        char name[16], shortName[16];
        layer.SetCurrentBlendType(type);
        layer.GetCurrentBlendTypeName(name);
        layer.GetCurrentBlendTypeNameShort(shortName);
        EXPECT_STREQ(name, table[type].name);
        EXPECT_STREQ(shortName, table[type].shortName);
        EXPECT_NE(layer.GetMixFunction(), nullptr);
    }
}

TEST(MapLayer, UnknownBlendTypesAreKeptNamedUndefAndCompositeAsNormal)
{
    TKSN_MapLayer normal;
    EXPECT_EQ(normal.GetCurrentBlendType(), 0);
    EXPECT_FALSE(normal.IsBase());
    EXPECT_EQ(normal.GetStrength(), 1.0f);

    // The known types run from 0 to 22, so 23 is the first one past the end and -1 the first one
    // before the start.
    for (int type : {23, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(type);
        TKSN_MapLayer layer;
        layer.SetCurrentBlendType(type);
        char name[16], shortName[16];
        layer.GetCurrentBlendTypeName(name);
        layer.GetCurrentBlendTypeNameShort(shortName);
        // The number is kept as given, not clamped to a known type, although the layer mixes like
        // type 0.
        EXPECT_EQ(layer.GetCurrentBlendType(), type);
        EXPECT_STREQ(name, "undef");
        EXPECT_STREQ(shortName, "undef");
        EXPECT_EQ(layer.GetMixFunction(), normal.GetMixFunction());
    }
}

TEST(MapLayer, BlockRoundTripsApartFromTheID)
{
    TKSN_MapLayer layer;
    layer.SetName("Skin Tone");
    layer.SetCurrentBlendType(22);
    layer.SetBase(true);
    layer.SetStrength(0.25f);
    const std::string first = Write(layer);
    // 0.25 is exact in binary, so its eight decimals can be compared as text.
    EXPECT_NE(first.find("\tStrength\t0.25000000\n"), std::string::npos);
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test.
    EXPECT_EQ(first.rfind("mapLayer\tSkin Tone\n{\n", 0), 0u);

    TTempFile in(first);
    TKSN_MapLayer copy;
    copy.LoadFromStream_Text(in.f);
    const std::string second = Write(copy);

    EXPECT_NE(first, second);   // the IDs differ
    // Together with the inequality above, this pins the difference to the ID lines: the copy has
    // an ID of its own and does not take over the one it read.
    EXPECT_EQ(WithoutIDLines(second), WithoutIDLines(first));
    EXPECT_EQ(copy.GetCurrentBlendType(), 22);
    EXPECT_TRUE(copy.IsBase());
}

// A hidden or locked layer comes back so; a shown, unlocked one writes the
// block it always wrote, and such a block (any older file) reads back shown
// and unlocked.
TEST(MapLayer, HiddenAndLockedLayersKeepTheirStateThroughTheBlock)
{
    const struct {
        const char* name;
        bool hide, lock;
        const char* lines;   // the state lines the block carries
    } cases[] = {{"shown", false, false, ""}, {"hidden", true, false, "\tHidden\t1\n"},
                 {"locked", false, true, "\tLocked\t1\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TKSN_MapLayer layer;
        layer.SetName("Paint");
        if (c.hide) layer.Hide();
        if (c.lock) layer.Lock();
        const std::string text = Write(layer);
        // The state lines are expected right after the strength. Comparing everything from there
        // to the end also catches a "Hidden" or "Locked" line written for a state that is not set.
        const size_t strength = text.find("\tStrength\t1.00000000\n");
        ASSERT_NE(strength, std::string::npos) << text;
        const size_t end = strength + std::string("\tStrength\t1.00000000\n").size();
        EXPECT_EQ(text.substr(end), std::string(c.lines) + "}\n");

        TTempFile in(text);
        TKSN_MapLayer copy;
        copy.LoadFromStream_Text(in.f);
        EXPECT_EQ(copy.IsHidden(), c.hide);
        EXPECT_EQ(copy.IsLocked(), c.lock);
        EXPECT_EQ(WithoutIDLines(Write(copy)), WithoutIDLines(text));
    }
}

TEST(MapLayer, ReaderTakesItsKeysExactlyAndClampsTheStrength)
{
    // Each row is the body of one block and what the layer holds after reading it. 1.5 is clamped
    // to 1, while -3 and nan both give 0. Leading blanks before a number are accepted, any
    // non-zero IsBase such as 7 counts as true, and a number too large for an int ends at INT_MAX.
    // A type is read as a number, so the word "Dodge" gives 0 and not its index 7.
    const struct {
        const char* lines;
        int blendType;
        bool isBase;
        float strength;
    } cases[] = {
        {"Strength\t1.5\n", 0, false, 1.0f},
        {"Strength\t-3\n", 0, false, 0.0f},
        {"Strength\tnan\n", 0, false, 0.0f},
        {"blendtype\t5\nisbase\t1\nstrength\t0.5\n", 0, false, 1.0f},   // wrong case: ignored
        {"BlendType\t23\n", 23, false, 1.0f},
        {"BlendType\t  -1\nIsBase\t7\n", -1, true, 1.0f},
        {"BlendType\tDodge\n", 0, false, 1.0f},
        {"BlendType\t99999999999\n", INT_MAX, false, 1.0f},
        {"Unknown\t1\n\tnested\n{\nBlendType\t4\n}\n", 0, false, 1.0f},   // nested blocks are skipped
        {"", 0, false, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // The BlendType line after the closing brace lies outside the block. A reader that ran on
        // past the brace would end up with type 9 in each case.
        TTempFile in(std::string("mapLayer\tL\n{\n") + c.lines + "}\nBlendType\t9\n");
        TKSN_MapLayer layer;
        layer.LoadFromStream_Text(in.f);
        EXPECT_EQ(layer.GetCurrentBlendType(), c.blendType);
        EXPECT_EQ(layer.IsBase(), c.isBase);
        EXPECT_EQ(layer.GetStrength(), c.strength);
    }
}

TEST(MapLayer, InvalidatesTheMapsThatHoldItsDataAndSkipsTheRest)
{
    TKSN_MapLayer lonely;
    lonely.InvalidateResolvedMaps();   // no data anywhere: nothing to do

    TKSN_MapLayerGroup group;
    // The group is declared before the maps and is therefore destroyed after them, so the group
    // pointer they are given stays valid for their whole life.
    auto& layer = *static_cast<TKSN_MapLayer*>(group.CreateNewLayer());
    float white[3] = {1, 1, 1};
    TQORMaterialMapSource holding, other;
    for (TQORMaterialMapSource* map : {&holding, &other}) {
        map->Initialize(8, 8, white);
        map->SetLayerTopGroup(&group);
    }
    // Both maps share the group, but just this one is asked to create data for the layer. That is
    // the one difference between them.
    holding.GetMapLayer(&layer, true);
    // A set that is no map, and one that is gone, are skipped.
    TLayerDataSetProbe notAMap;
    // Made on the heap so that it can be deleted while its ID is still in the layer's list.
    auto* gone = new TLayerDataSetProbe;
    layer.AddLayerDataSet(notAMap.GetID());
    layer.AddLayerDataSet(gone->GetID());
    delete gone;
    for (TQORMaterialMapSource* map : {&holding, &other}) {
        // Resolving first empties both lists of stale blocks, so whatever is found later comes
        // from the layer's call alone.
        map->ResolveLayers(false);
        ASSERT_TRUE(map->GetStaleBlocks().empty());
    }

    // Despite its name, this call makes blocks stale: the holding map goes from none to 4096, and
    // the other map stays at none.
    layer.ResolveInvalidData();
    EXPECT_EQ(holding.GetStaleBlocks().size(), 4096u);
    EXPECT_TRUE(other.GetStaleBlocks().empty());
}
