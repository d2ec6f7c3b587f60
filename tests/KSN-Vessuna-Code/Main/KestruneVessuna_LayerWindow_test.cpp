// The layer window of the running program, used with the pointer at window
// pixels: its two panels stand one above the other in the side column, and
// each opens with a click on its toggle to show its rows.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaLayerWindow : public KestruneVessunaRun {
protected:
    // A click at the middle of a panel's toggle (12 x 12 at its title's right end).
    static std::string ClickToggle(const TNodeRect& panel)
    {
        const std::string at = std::to_string(panel.x + panel.w - 8) + "," + std::to_string(panel.y + 7);
        return "p:" + at + ";r:" + at + ";";
    }
    static bool Inside(const TNodeRect& inner, const TNodeRect& outer)
    {
        return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
               inner.y + inner.h <= outer.y + outer.h;
    }
};

const char* const Groups = "Display Groups";
const char* const Maps = "Image Maps";
const char* const Invite = "Right Click to create a layer";

} // namespace

TEST_F(KestruneVessunaLayerWindow, BothPanelsShowAndOpenWithAClickOnTheirToggles)
{
    const TRun first = Script(std::string("node:Layers;node:") + Groups + ";node:" + Maps + ";quit");
    ASSERT_EQ(first.status, 0) << first.output;
    std::map<std::string, TNodeRect> at = Nodes(first.output);
    ASSERT_TRUE(at.count("Layers") && at.count(Groups) && at.count(Maps)) << first.output;
    const TNodeRect window = at["Layers"], groups = at[Groups], maps = at[Maps];
    EXPECT_EQ(groups.h, 20) << "closed at start";
    EXPECT_EQ(maps.h, 20) << "closed at start";
    EXPECT_EQ(maps.y, groups.y + groups.h) << "one below the other, not one over the other";
    EXPECT_TRUE(Inside(groups, window) && Inside(maps, window));

    // "Image Maps" first (the panel above does not move), then "Display Groups".
    const TRun run = Script(ClickToggle(maps) + ClickToggle(groups) + "node:" + Groups + ";node:" + Maps +
                         ";node:All Polygons;node:" + Invite + ";quit");
    ASSERT_EQ(run.status, 0) << run.output;
    at = Nodes(run.output);
    ASSERT_TRUE(at.count(Groups) && at.count(Maps) && at.count("All Polygons") && at.count(Invite)) << run.output;
    const TNodeRect openGroups = at[Groups], openMaps = at[Maps];
    EXPECT_EQ(openGroups.y, groups.y);
    EXPECT_GE(openGroups.h, 20 + 22) << "open, with the row of \"All Polygons\"";
    EXPECT_TRUE(Inside(at["All Polygons"], openGroups)) << run.output;
    EXPECT_EQ(openMaps.y, openGroups.y + openGroups.h) << "pushed down by the panel above";
    EXPECT_GT(openMaps.h, 20);
    EXPECT_TRUE(Inside(at[Invite], openMaps)) << "an empty map-layer group invites to create a layer";
}

// What the invitation says works: a right click on it opens the layer
// menu, "Create New Layer..." asks for a name, and Ok lists the new layer.
TEST_F(KestruneVessunaLayerWindow, ARightClickOnTheInvitationCreatesAMapLayer)
{
    const TRun first = Script(std::string("node:") + Maps + ";quit");
    std::map<std::string, TNodeRect> at = Nodes(first.output);
    ASSERT_TRUE(at.count(Maps)) << first.output;
    std::string script = ClickToggle(at[Maps]);

    const TRun opened = Script(script + "node:" + Invite + ";quit");
    at = Nodes(opened.output);
    ASSERT_TRUE(at.count(Invite)) << opened.output;
    const std::string invite = at[Invite].Centre();
    script += "P:" + invite + ";R:" + invite + ";";

    const TRun menu = Script(script + "node:Create New Layer...;quit");
    at = Nodes(menu.output);
    ASSERT_TRUE(at.count("Create New Layer...")) << "the right click opened the layer menu\n" << menu.output;
    const std::string create = at["Create New Layer..."].Centre();
    script += "p:" + create + ";r:" + create + ";";

    const TRun named = Script(script + "node:Ok;quit");
    at = Nodes(named.output);
    ASSERT_TRUE(at.count("Ok")) << "the name window is up\n" << named.output;
    const std::string ok = at["Ok"].Centre();

    const TRun run = Script(script + "p:" + ok + ";r:" + ok + ";node:" + Maps + ";node:New Layer;node:" + Invite + ";quit");
    ASSERT_EQ(run.status, 0) << run.output;
    at = Nodes(run.output);
    ASSERT_TRUE(at.count(Maps) && at.count("New Layer")) << run.output;
    EXPECT_TRUE(Inside(at["New Layer"], at[Maps])) << "the new layer's row";
    EXPECT_EQ(at.count(Invite), 0u) << "no invitation beside a layer";
}

// "Rename" from a polygon layer's menu: the other layer's name, in any
// letter case, is refused with a message and the name field keeps the keys
// for another try; a free name is then taken, and so is the layer's own name
// in other letters.
TEST_F(KestruneVessunaLayerWindow, RenamingAPolygonLayerRefusesTheNameOfAnotherLayer)
{
    namespace pt = ksn_run::pointer;
    const TScriptRun layout = ReadScriptRun(Script(std::string("node:") + Groups + ";quit"));
    ASSERT_TRUE(layout.Nodes.count(Groups)) << layout.Run.output;
    const TNodeRect groups = layout.Nodes.at(Groups);
    const std::string settle = "wait:1200;";
    const auto menuOf = [&](int row) {
        return pt::RightClick(groups.x + 100, pt::RowMiddle(groups, row)) + "wait:300;";
    };
    const auto newLayer = [&](const std::string& name) {
        return menuOf(0) + "click:Create New Layer...;wait:300;k:" + name + ";click:Ok;" + settle;
    };
    const std::string rename = menuOf(2) + "click:[u]R[/u]ename;wait:300;";

    std::string script = pt::ClickToggle(groups) + newLayer("Arms") + newLayer("Legs") + "layers;";
    script += rename + "k:ARMS;click:Ok;wait:300;layers;k:Feet;click:Ok;" + settle + "layers;";
    script += rename + "k:FEET;click:Ok;" + settle + "layers;node:FEET;quit";
    const TScriptRun run = ReadScriptRun(Script(script));
    ASSERT_EQ(run.Run.status, 0) << run.Run.output;
    std::vector<std::string> layers = LinesAfter(run.Run.output, "KSN_TEST_LAYERS");
    for (std::string& line : layers) line = line.substr(0, line.find(" current "));
    ASSERT_EQ(layers.size(), 4u) << run.Run.output;
    EXPECT_EQ(layers[0], " [0:All Polygons:0] [1:Arms:0] [2:Legs:0]") << run.Run.output;
    EXPECT_TRUE(run.Says("KSN_TEST_DIALOG: The name \"ARMS\" is already in use. Please choose a unique name."))
        << run.Run.output;
    EXPECT_EQ(layers[1], layers[0]) << "the taken name is not given";
    EXPECT_EQ(layers[2], " [0:All Polygons:0] [1:Arms:0] [2:Feet:0]") << "the next try in the same window";
    EXPECT_FALSE(run.Says("KSN_TEST_DIALOG: The name \"FEET\"")) << run.Run.output;
    EXPECT_EQ(layers[3], " [0:All Polygons:0] [1:Arms:0] [2:FEET:0]") << "its own name in other letters";
    EXPECT_TRUE(run.Nodes.count("FEET")) << "the row shows the new name\n" << run.Run.output;
}
