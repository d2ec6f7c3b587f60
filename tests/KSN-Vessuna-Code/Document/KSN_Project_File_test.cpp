// The project file: a full round trip, the writer's layout, the reader's key
// table, damaged files that must leave the open project alone, a save on a
// full disk, and the saving of every map.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KSN_Layer.h"
#include "KSN_MapLayer.h"
#include "KSN_PolygonLayer.h"
#include "KSN_ProjectFileTestSupport.h"
#include "KSN_ProjectFileText.h"
#include "KSN_SculptLayer.h"
#include "KSN_Union.h"
#include "KsnTestSupport.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "QORString.h"
#include "QORTextBlock.h"

namespace {

using namespace ksn_file_test;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

using ksn_file_text::WithoutUnreadValues;

// ============================================================================
// Round trip
// ============================================================================

TEST_F(ProjectFileFixture, RoundTripGivesTheSameFileAgain)
{
    BuildRichProject();
    ASSERT_TRUE(Save("first.Kestrune"));
    const std::string first = ReadFile(PathOf("first.Kestrune"));

    int current = -2;
    ASSERT_TRUE(KSN_LoadProjectInPlace(PathOf("first.Kestrune").c_str(), &current));
    EXPECT_TRUE(Dialogs.Boxes.empty()) << "a map layer exists, so nothing is asked";
    EXPECT_EQ(Project->ScaleFactor, 2.5f);
    EXPECT_FALSE(Project->ShowCheckeredBackground);
    EXPECT_EQ(Project->TileRotationMatrix[1], 1.0f);
    EXPECT_EQ(Project->GetObjectCount(), 2);
    ASSERT_NE(Project->GetCurrentObject(), nullptr);
    EXPECT_STREQ(Project->GetCurrentObject()->GetName(), "Teeth");
    EXPECT_EQ(Project->FileName, PathOf("first.Kestrune").string());

    ASSERT_TRUE(Save("second.Kestrune"));
    const std::string second = ReadFile(PathOf("second.Kestrune"));
    EXPECT_EQ(WithoutUnreadValues(first), WithoutUnreadValues(second));
    EXPECT_NE(first.find("\t\tmorph\tSmile"), std::string::npos) << "the union 'Smile' is saved";
    EXPECT_NE(first.find("\t\tgroup\tFace"), std::string::npos) << "in its folder";
}

// A tile framed by the user (a drag leftwards stores a negative width) is
// the same tile after a save and an open: the fixed plane paints with it.
TEST_F(ProjectFileFixture, TheTileSizeSurvivesTheFile)
{
    MakeQuadObject("Head");
    Project->BrushTilingStyle = 1;
    Project->SetTileWidth(-0.375f);
    Project->SetTileHeight(2.25f);
    ASSERT_TRUE(Save("tile.Kestrune"));
    Project->SetTileWidth(1.0f);
    Project->SetTileHeight(1.0f);

    int current = -2;
    ASSERT_TRUE(KSN_LoadProjectInPlace(PathOf("tile.Kestrune").c_str(), &current));
    EXPECT_EQ(Project->BrushTilingStyle, 1);
    EXPECT_EQ(Project->TileWidth, -0.375f);
    EXPECT_EQ(Project->InvTileWidth, 1.0f / -0.375f);
    EXPECT_EQ(Project->TileHeight, 2.25f);
    EXPECT_EQ(Project->InvTileHeight, 1.0f / 2.25f);
}

TEST_F(ProjectFileFixture, TheLongestNameAndALongMapPathSurviveTheFile)
{
    // Lines are read whole: a name at the limit, one ending in a brace, and a
    // map path far past any fixed line buffer come back exactly.
    std::string longest(QORMaxNameLength - 1, 'n');
    longest += 'X';
    const std::string brace = "Jaw }";
    std::string path = "/maps";
    while (path.size() < 3000) path += "/a folder with a long name";
    path += "/Skin.png";

    MakeQuadObject(longest.c_str());
    MakeQuadObject(brace.c_str());
    TQORMaterialMapSource* skin = Project->CreateMapSource();
    skin->SetName("Skin.png");
    skin->SetMapFileName(path.c_str());
    ASSERT_TRUE(Save("long.Kestrune"));

    int current = -2;
    ASSERT_TRUE(KSN_LoadProjectInPlace(PathOf("long.Kestrune").c_str(), &current));
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
    ASSERT_EQ(objects->Count(), 2);
    EXPECT_EQ(std::string((*objects)[0]->GetName()), longest);
    EXPECT_EQ(std::string((*objects)[1]->GetName()), brace);
    std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(Project->GetMapList());
    ASSERT_EQ(maps->Count(), 1);
    EXPECT_EQ(std::string((*maps)[0]->GetMapFileName()), path);
}

// ============================================================================
// Writer
// ============================================================================

TEST_F(ProjectFileFixture, WriterLayout)
{
    MakeQuadObject("Head");
    for (int slot = 1; slot <= 4; ++slot) Project->PolygonLayers[slot]->Enable();
    Project->CreateMapSource()->SetName("A.png");
    Project->Maps->AddItem(new TKSN_Thingy());   // not a map source: skipped, but counted
    Project->CreateMapSource()->SetName("B.png");
    Project->CreateMapSource()->SetName("C.png");
    ASSERT_TRUE(Save("layout.Kestrune"));
    EXPECT_EQ(TextFileIndent, 0);
    const std::string text = ReadFile(PathOf("layout.Kestrune"));
    const std::vector<std::string> lines = Lines(text);

    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Kestrune Project File");
    EXPECT_EQ(lines[1], "Version 4.2.8.0");
    EXPECT_EQ(lines[2], std::string(27, '-'));
    EXPECT_EQ(lines[3], "{");
    EXPECT_EQ(lines.back(), "}");
    EXPECT_EQ(text.back(), '\n');

    // Depth 1 is the top-level block: every line there begins with exactly one TAB.
    int depth = 0, layers = 0, matrices = 0;
    std::vector<std::string> maps;
    for (size_t i = 3; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t tabs = line.find_first_not_of('\t');
        const std::string body = tabs == std::string::npos ? "" : line.substr(tabs);
        if (body == "}") --depth;
        if (depth == 1 && !body.empty()) {
            SCOPED_TRACE(line);
            EXPECT_EQ(tabs, 1u);
            const std::string key = body.substr(0, body.find('\t'));
            layers += key == "layer";
            if (key == "map") maps.push_back(body.substr(4));
            if (key == "GlobalOrientationMatrix" || key == "TileRotationMatrix") {
                ++matrices;
                std::istringstream numbers(body.substr(key.size() + 1));
                int count = 0;
                for (float f; numbers >> f;) ++count;
                EXPECT_EQ(count, 16);
                EXPECT_EQ(line.back(), ' ');
            }
        }
        if (body == "{") ++depth;
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(layers, 5);
    EXPECT_EQ(matrices, 2);
    EXPECT_EQ(maps, (std::vector<std::string>{"0", "2", "3"}));
    EXPECT_EQ(text.find("Hidden Layer"), std::string::npos);
    EXPECT_EQ(text.find("Locked Layer"), std::string::npos);
    for (const char* block : {"\tsculptLayers\t\n", "\tmapLayers\t\n", "\tobjects\t\n", "\tmorphs\t\n", "\tselections\t\n"})
        EXPECT_NE(text.find(block), std::string::npos) << block;
}

// The morph that the viewport caption names (the current mesh's current
// morph) and the union that the sculpting tools need (the project's current
// morph union) both come back from the file; without a current union in the
// file none is made current, whatever the mesh's current morph is.
TEST_F(ProjectFileFixture, TheCurrentMorphAndMorphUnionComeBackWithTheFile)
{
    const char* const none = nullptr;
    const struct {
        const char* current;   // union made current before saving, or none
    } cases[] = {{none}, {"Default Morph"}, {"Smile"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current ? c.current : "(none)");
        delete Project;
        Project = new TKSN_Project();
        TKSN_Object* head = MakeQuadObject("Head");
        TKSN_Mesh* mesh = head->Mesh.get();
        TKSN_Morph* smile = AddMorph(mesh, nullptr, "Smile");
        if (c.current && std::strcmp(c.current, "Smile") == 0) mesh->SetCurrentMorph(smile);
        Project->SetCurrentObject(head);
        Project->CreateUnionsFromMissingMorphs();
        Project->SetCurrentMorphUnion(
            c.current ? dynamic_cast<TKSN_MorphUnion*>(FindThingyFromName(Project->MorphUnions, c.current)) : nullptr);
        ASSERT_EQ(Project->GetCurrentMorphUnionID() != 0, c.current != nullptr);
        ASSERT_TRUE(Save("current.Kestrune"));

        int viewport = -2;
        ASSERT_TRUE(KSN_LoadProjectInPlace(PathOf("current.Kestrune").c_str(), &viewport));
        TKSN_Object* loaded = Project->GetCurrentObject();
        ASSERT_NE(loaded, nullptr);
        ASSERT_NE(loaded->Mesh->GetCurrentMorph(), nullptr);
        const std::string caption = loaded->Mesh->GetCurrentMorph()->GetName();
        EXPECT_EQ(caption, c.current && std::strcmp(c.current, "Smile") == 0 ? "Smile" : "Default Morph");
        TKSN_MorphUnion* morphUnion = Project->GetCurrentMorphUnion();
        if (!c.current) {
            EXPECT_EQ(morphUnion, nullptr);
            continue;
        }
        ASSERT_NE(morphUnion, nullptr);
        EXPECT_STREQ(morphUnion->GetName(), c.current);
        EXPECT_EQ(caption, morphUnion->GetName()) << "the caption and the tools name the same morph";
        ASSERT_EQ(morphUnion->ItemIDs.Count(), 1);
        EXPECT_EQ(morphUnion->ItemIDs[0], loaded->Mesh->GetCurrentMorphID());
    }
}

// What the user was working on comes back with the file: the current map
// and sculpt layer (each reopened on the first layer), the working selection
// of every object (reopened with nothing selected) and renamed "Selections"
// and "Morphs" roots (reopened under their usual names). A project that has
// none of it writes no line more than it did.
TEST_F(ProjectFileFixture, WhatTheUserWorkedOnComesBackWithTheFile)
{
    const struct {
        const char* name;
        int layers;                  // map layers and sculpt layers made, "L0", "L1" ...
        int current;                 // the one made current, or -1 for none set
        const char* selectionsRoot;  // the roots' names, or null for the usual ones
        const char* morphsRoot;
        bool selected;               // weights on the working selection
    } cases[] = {
        {"nothing of it", 0, -1, nullptr, nullptr, false},
        {"one layer, current", 1, 0, nullptr, nullptr, false},
        {"the second of two", 2, 1, nullptr, nullptr, false},
        {"the last of three", 3, 2, "Picks", "Shapes", true},
        {"three, none set", 3, -1, "Selections 2", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delete Project;
        Project = new TKSN_Project();
        TKSN_Object* head = MakeQuadObject("Head");
        TKSN_Object* teeth = MakeQuadObject("Teeth");
        Project->SetCurrentObject(head);
        for (TKSN_LayerGroup* group : {static_cast<TKSN_LayerGroup*>(Project->MapLayers),
                                       static_cast<TKSN_LayerGroup*>(Project->SculptLayers)}) {
            std::vector<TKSN_LayerDefinition*> made;
            for (int i = 0; i < c.layers; ++i) {
                made.push_back(group->CreateNewLayer());
                made.back()->SetName("L%d", i);
            }
            if (c.current >= 0) group->SetCurrentLayer(made[size_t(c.current)]);
        }
        if (c.selectionsRoot) Project->SelectionUnions->SetName("%s", c.selectionsRoot);
        if (c.morphsRoot) Project->MorphUnions->SetName("%s", c.morphsRoot);
        if (c.selected) {
            head->Mesh->VertexInfo[4].Select = 0.75f;
            teeth->Mesh->Polygons[1].Select = 1.0f;
        }
        ASSERT_TRUE(Save("worked.Kestrune"));
        const std::string first = ReadFile(PathOf("worked.Kestrune"));
        const bool flagged = first.find("Current\t1\n\t\t\tBlendType") != std::string::npos;
        EXPECT_EQ(flagged, c.layers > 0) << "the current layer, or else the first, is flagged";
        EXPECT_EQ(first.find("UnionsName") != std::string::npos, c.selectionsRoot || c.morphsRoot);
        EXPECT_EQ(first.find("Selection\t\n") != std::string::npos, c.selected);

        int viewport = -2;
        ASSERT_TRUE(KSN_LoadProjectInPlace(PathOf("worked.Kestrune").c_str(), &viewport));
        for (TKSN_LayerGroup* group : {static_cast<TKSN_LayerGroup*>(Project->MapLayers),
                                       static_cast<TKSN_LayerGroup*>(Project->SculptLayers)}) {
            const std::vector<TKSN_LayerDefinition*> layers = group->GetAllLayers();
            ASSERT_EQ(int(layers.size()), c.layers);
            if (layers.empty()) continue;
            // Without a current layer the first one stands in.
            const uint32_t id = group->GetCurrentLayerID();
            const bool known = std::any_of(layers.begin(), layers.end(), [&](auto* l) { return l->GetID() == id; });
            EXPECT_EQ(known ? id : layers.front()->GetID(), layers[size_t(std::max(c.current, 0))]->GetID());
        }
        EXPECT_STREQ(Project->SelectionUnions->GetName(), c.selectionsRoot ? c.selectionsRoot : Lang.GetText(264));
        EXPECT_STREQ(Project->MorphUnions->GetName(), c.morphsRoot ? c.morphsRoot : Lang.GetText(266));
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
        ASSERT_EQ(objects->Count(), 2);
        TKSN_Mesh *h = (*objects)[0]->Mesh.get(), *t = (*objects)[1]->Mesh.get();
        for (int v = 0; v < 6; ++v) {
            EXPECT_EQ(h->VertexInfo[v].Select, c.selected && v == 4 ? 0.75f : 0.0f) << "vertex " << v;
            EXPECT_EQ(t->VertexInfo[v].Select, 0.0f) << "vertex " << v;
        }
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(h->Polygons[p].Select, 0.0f) << "polygon " << p;
            EXPECT_EQ(t->Polygons[p].Select, c.selected && p == 1 ? 1.0f : 0.0f) << "polygon " << p;
        }

        ASSERT_TRUE(Save("again.Kestrune"));
        EXPECT_EQ(WithoutUnreadValues(ReadFile(PathOf("again.Kestrune"))), WithoutUnreadValues(first));
    }
}

// The file keeps only the groups' names; a reopened figure has the vertex
// maps its import gave it (the figure writer finds each actor's vertices
// through them), with the vertices an earlier group holds marked shared.
// The viewport the user worked in is current again after the file is opened,
// whichever it was; the file flags that one alone.
TEST_F(ProjectFileFixture, TheCurrentViewportComesBackWithTheFile)
{
    MakeQuadObject("Head");
    for (int index : {2, 0, 3}) {
        SCOPED_TRACE(index);
        Project->SetCurrentViewportIndex(index);
        ASSERT_TRUE(Save("viewports.Kestrune"));
        const std::string file = ReadFile(PathOf("viewports.Kestrune"));
        // The four viewport blocks come before the orientation matrix.
        const size_t first = file.find("viewport\t"), end = file.find("GlobalOrientationMatrix");
        ASSERT_LT(first, end);
        const std::string blocks = file.substr(first, end - first);
        std::vector<size_t> flagged;
        for (size_t at = blocks.find("Current\t1\n"); at != std::string::npos; at = blocks.find("Current\t1\n", at + 1))
            flagged.push_back(at);
        ASSERT_EQ(flagged.size(), 1u) << "one viewport carries the flag";
        EXPECT_EQ(blocks.rfind("viewport\t", flagged[0]), blocks.find("viewport\t" + std::to_string(index)));
        Project->SetCurrentViewportIndex(1);
        int current = -1;
        ASSERT_TRUE(KSN_LoadProjectInPlace(PathOf("viewports.Kestrune").c_str(), &current));
        EXPECT_EQ(current, index);
        EXPECT_EQ(Project->GetCurrentViewportIndex(), index);
    }
}

TEST_F(ProjectFileFixture, PolygonGroupsComeBackWithTheirVertexMaps)
{
    TKSN_Object* figure = MakeQuadObject("Figure");
    TKSN_Mesh* mesh = figure->Mesh.get();
    // After the mesh's own groups: one group per quad.
    const int first = mesh->Groups2->GetItemCount();
    for (const char* name : {"hip", "chest"}) {
        auto* group = new TQORGroup2;
        group->SetName("%s", name);
        group->Index = mesh->Groups2->GetItemCount();
        mesh->Groups2->AddItem(group);
    }
    mesh->Polygons[0].Group = int16_t(first);
    mesh->Polygons[1].Group = int16_t(first + 1);
    mesh->ResolveGroupVertexMaps();
    ASSERT_TRUE(Save("groups.Kestrune"));

    int viewport = -2;
    ASSERT_TRUE(KSN_LoadProjectInPlace(PathOf("groups.Kestrune").c_str(), &viewport));
    TKSN_Object* loaded = Project->GetCurrentObject();
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->Mesh->Groups2->GetItemCount(), first + 2);
    const struct {
        const char* name;
        std::vector<int> vertices, shared;
    } expected[] = {{"hip", {0, 1, 3, 4}, {0, 0, 0, 0}}, {"chest", {1, 2, 4, 5}, {1, 0, 1, 0}}};
    for (int g = 0; g < 2; ++g) {
        const auto& e = expected[g];
        SCOPED_TRACE(e.name);
        TQORGroup2* group = loaded->Mesh->Groups2->GetItemAs(first + g);
        ASSERT_NE(group, nullptr);
        EXPECT_STREQ(group->GetName(), e.name);
        ASSERT_EQ(group->VertexCount, int(e.vertices.size()));
        for (size_t k = 0; k < e.vertices.size(); ++k) {
            EXPECT_EQ(group->Vertices[k], e.vertices[k]) << k;
            EXPECT_EQ(group->Shared[k], e.shared[k]) << k;
        }
    }
}

TEST_F(ProjectFileFixture, SaveWithoutSettingTheFileNameKeepsIt)
{
    Project->FileName = "old";
    ASSERT_TRUE(Project->SaveProject_v2(PathOf("copy.Kestrune").c_str(), false));
    EXPECT_EQ(Project->FileName, "old");
    // A folder that does not exist cannot take the file: false, nothing changed.
    EXPECT_FALSE(Project->SaveProject_v2(PathOf("missing/x.Kestrune").c_str(), true));
    EXPECT_EQ(Project->FileName, "old");
    EXPECT_EQ(TextFileIndent, 0);
}

TEST_F(ProjectFileFixture, FullDiskKeepsThePreviousFile)
{
    BuildRichProject();
    ASSERT_TRUE(Save("full.Kestrune"));
    const std::string before = ReadFile(PathOf("full.Kestrune"));
    Project->ScaleFactor = 7.0f;   // the next file differs

    // The save runs in a child process limited to files half the old one's
    // size. The child is a fresh run of this program that repeats the test up
    // to here ("threadsafe"): a plain fork would copy the locks that worker
    // threads (the virtual-memory store's writer) held at that moment, and the
    // child's save could wait on one of them forever.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            LimitFileSizesInThisChild(rlim_t(before.size() / 2));
            int code = Project->SaveProject_v2(PathOf("full.Kestrune").c_str(), true) ? 1 : 0;
            if (!code && TextFileIndent != 0) code = 2;
            if (!code && ReadFile(PathOf("full.Kestrune")) != before) code = 3;
            for (const auto& entry : fs::directory_iterator(Root))
                if (!code && entry.path().filename().string().find(".saving-") != std::string::npos) code = 4;
            std::_Exit(code);
        },
        testing::ExitedWithCode(0), "")
        << "1: reported success; 2: the indent was left raised; 3: the old file changed; 4: temporary file left";

    fs::permissions(PathOf("full.Kestrune"), fs::perms(0644));
    ASSERT_TRUE(Save("full.Kestrune"));
    EXPECT_NE(ReadFile(PathOf("full.Kestrune")).find("ScaleFactor\t7.0"), std::string::npos);
    EXPECT_EQ(fs::status(PathOf("full.Kestrune")).permissions(), fs::perms(0644)) << "the old file's permissions stay";
}

// A project file the user made read-only is kept, with the reason given
// (it was replaced, and the save reported done); a name at the file
// system's limit is saved (the temporary's longer name failed it); a folder
// that takes no new file still lets its writable project be saved in place.
TEST_F(ProjectFileFixture, SavingKeepsAReadOnlyFileAndWritesWhereItMay)
{
    MakeQuadObject("Head");
    ASSERT_TRUE(Save("locked.Kestrune"));
    const std::string before = ReadFile(PathOf("locked.Kestrune"));
    fs::permissions(PathOf("locked.Kestrune"), fs::perms(0444));
    Project->ScaleFactor = 7.0f;
    Warnings.clear();
    EXPECT_FALSE(Project->SaveProject_v2(PathOf("locked.Kestrune").c_str(), true));
    EXPECT_EQ(ReadFile(PathOf("locked.Kestrune")), before);
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_NE(Warnings[0].find("locked.Kestrune: the file is read-only."), std::string::npos) << Warnings[0];

    const std::string longName = std::string(246, 'n') + ".Kestrune";   // 255 bytes
    EXPECT_TRUE(Project->SaveProject_v2(PathOf(longName.c_str()).c_str(), true));
    EXPECT_NE(ReadFile(PathOf(longName.c_str())).find("ScaleFactor\t7.0"), std::string::npos);

    fs::create_directories(PathOf("shut"));
    ASSERT_TRUE(Save("shut/team.Kestrune"));
    fs::permissions(PathOf("shut/team.Kestrune"), fs::perms(0666));
    fs::permissions(PathOf("shut"), fs::perms(0555));
    Project->ScaleFactor = 9.0f;
    // The superuser may create files anywhere: the child saves as nobody.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && ::setuid(65534) != 0) std::_Exit(3);
            int code = Project->SaveProject_v2(PathOf("shut/team.Kestrune").c_str(), true) ? 0 : 1;
            if (!code && ReadFile(PathOf("shut/team.Kestrune")).find("ScaleFactor\t9.0") == std::string::npos)
                code = 2;
            std::_Exit(code);
        },
        testing::ExitedWithCode(0), "")
        << "1: refused; 2: not written; 3: could not become nobody";
    fs::permissions(PathOf("shut"), fs::perms(0755));
}

TEST_F(ProjectFileFixture, SaveProjectMapsWithTheFirstDialogCancelledSavesNothing)
{
    TKSN_Object* head = MakeQuadObject("Head");
    TQORMaterialMapSource* skin = Project->CreateMapSource();
    skin->SetName("Skin.png");
    Project->CreateMapSource()->SetName("Other.png");
    TQORMaterial* material = head->Mesh->Materials->GetItemAs(0);
    Project->AssignMapToMaterialChannel(head->Mesh.get(), skin, material, "Color");
    material->GetChannelFromName("Color")->SetMapFileName("stale.png");
    Log.clear();

    Project->SaveProjectMaps();
    EXPECT_EQ(Dialogs.FileRequests.size(), 1u) << "the maps after the cancelled one are not offered";
    EXPECT_STREQ(material->GetChannelFromName("Color")->GetMapFileName(), "Skin.png");
    EXPECT_GE(IndexOf("push 435"), 0);
    for (const auto& entry : fs::directory_iterator(Root))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

// ============================================================================
// Reader
// ============================================================================

namespace {

// 33 layer blocks; the 31st, 32nd and 33rd give their colours' red 0.125,
// 0.25 and 0.5, the 33rd also holds a project key; a project key follows.
std::string ThirtyThreeLayers()
{
    std::string body;
    for (int n = 1; n <= 33; ++n) {
        body += "\tlayer\tL" + std::to_string(n) + "\n\t{\n\t\tName\tL" + std::to_string(n) + "\n";
        if (n == 31) body += "\t\tColor\t0.125 1 1\n";
        if (n == 32) body += "\t\tColor\t0.25 1 1\n";
        if (n == 33) body += "\t\tColor\t0.5 1 1\n\t\tMirrorY\t1\n";
        body += "\t}\n";
    }
    return body + "\tWireframeOverlay\t1\n";
}

} // namespace

TEST_F(ProjectFileFixture, ReaderKeyTable)
{
    const std::string identity = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
    struct Case {
        const char* Name;
        std::string Header;
        std::string Body;
        bool Loads;
        std::function<void()> Check;
    };
    const std::vector<Case> cases = {
        {"lower-case header", "kestrune project file", "\tScaleFactor\t2.5\n", true,
         [] { EXPECT_EQ(Project->ScaleFactor, 2.5f); }},
        {"header with more text", "Kestrune Project File v2", "", true, [] {}},
        {"first two words only", "Kestrune Project", "", false, [] {}},
        {"header one character short", "Kestrune Project Fil", "", false, [] {}},
        {"header exactly", "Kestrune Project File", "\tMirrorX\t1\n", true, [] { EXPECT_TRUE(Project->MirrorX); }},
        {"TileSize 4", "Kestrune Project File", "\tTileSize\t4\n", true,
         [] { EXPECT_FLOAT_EQ(Project->TileRepeat, 0.25f); }},
        {"TileSize 0", "Kestrune Project File", "\tTileRepeat\t3\n\tTileSize\t0\n", true,
         [] { EXPECT_FLOAT_EQ(Project->TileRepeat, 3.0f); }},
        // The tile's size comes back through the setters, reciprocals and
        // all; a zero size keeps a reciprocal of 0, and a file without the
        // keys keeps the fresh project's one-unit tile.
        {"tile size", "Kestrune Project File", "\tTileWidth\t-0.5\n\tTileHeight\t0\n", true,
         [] {
             EXPECT_EQ(Project->TileWidth, -0.5f);
             EXPECT_EQ(Project->InvTileWidth, -2.0f);
             EXPECT_EQ(Project->TileHeight, 0.0f);
             EXPECT_EQ(Project->InvTileHeight, 0.0f);
         }},
        {"no tile size", "Kestrune Project File", "\tTileRepeat\t2\n", true,
         [] {
             EXPECT_EQ(Project->TileWidth, 1.0f);
             EXPECT_EQ(Project->InvTileWidth, 1.0f);
             EXPECT_EQ(Project->TileHeight, 1.0f);
             EXPECT_EQ(Project->InvTileHeight, 1.0f);
         }},
        {"15-number matrix", "Kestrune Project File",
         "\tGlobalOrientationMatrix\t2 0 0 0 0 2 0 0 0 0 2 0 0 0 0\n\tTileRotationMatrix\t2 0 0 0 0 2 0 0 0 0 2 0 0 0 0\n",
         true,
         [] {
             EXPECT_EQ(App->baseOrientationMatrix[0], 1.0f);
             EXPECT_EQ(Project->TileRotationMatrix[0], 1.0f);
         }},
        {"five layers", "Kestrune Project File",
         "\tlayer\tA\n\t{\n\t\tName\tA\n\t}\n\tlayer\tB\n\t{\n\t\tName\tB\n\t}\n\tlayer\tC\n\t{\n\t\tName\tC\n\t}\n"
         "\tlayer\tD\n\t{\n\t\tName\tD\n\t}\n\tlayer\tE\n\t{\n\t\tName\tE\n\t}\n",
         true,
         [] {
             for (int slot = 0; slot < 5; ++slot) EXPECT_TRUE(Project->PolygonLayers[slot]->IsEnabled()) << slot;
             EXPECT_STREQ(Project->PolygonLayers[0]->GetName(), "All Polygons");
             EXPECT_STREQ(Project->PolygonLayers[4]->GetName(), "E");
             EXPECT_FALSE(Project->PolygonLayers[5]->IsEnabled());
             EXPECT_STREQ(Project->PolygonLayers[30]->GetName(), "Hidden Layer");
             EXPECT_TRUE(Project->PolygonLayers[30]->IsHidden());
             EXPECT_STREQ(Project->PolygonLayers[31]->GetName(), "Locked Layer");
             EXPECT_TRUE(Project->PolygonLayers[31]->Locked);
         }},
        // The 32nd layer block fills the last slot; the 33rd is passed over
        // whole, its keys read neither as the layer's nor as the project's.
        {"33 layers", "Kestrune Project File", ThirtyThreeLayers(), true,
         [] {
             EXPECT_FLOAT_EQ(Project->PolygonLayers[30]->Color[0], 0.125f);
             EXPECT_FLOAT_EQ(Project->PolygonLayers[31]->Color[0], 0.25f);
             EXPECT_FALSE(Project->MirrorY);
             EXPECT_TRUE(Project->WireframeOverlay) << "reading goes on after the passed-over block";
         }},
        // Blocks no reader takes are passed over whole; reading goes on after them.
        {"viewport past the last", "Kestrune Project File",
         "\tviewport\t4\n\t{\n\t\tScaleFactor\t9\n\t\tWireframeOverlay\t1\n\t}\n\tMirrorY\t1\n", true,
         [] {
             EXPECT_EQ(Project->ScaleFactor, 1.0f);
             EXPECT_FALSE(Project->WireframeOverlay);
             EXPECT_TRUE(Project->MirrorY);
         }},
        {"unknown nested blocks", "Kestrune Project File",
         "\tnewerBlock\t\n\t{\n\t\tinner\t\n\t\t{\n\t\t\tMirrorX\t1\n\t\t}\n\t\tScaleFactor\t9\n\t}\n\tFadeCutoff\t0.5\n", true,
         [] {
             EXPECT_EQ(Project->ScaleFactor, 1.0f);
             EXPECT_FALSE(Project->MirrorX);
             EXPECT_EQ(Project->FadeCutoff, 0.5f);
         }},
        {"no objects", "Kestrune Project File", "", true,
         [] {
             EXPECT_EQ(Project->SceneRadius, 1.0f);
             EXPECT_EQ(Project->GetCurrentObject(), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Dialogs.Boxes.clear();
        Warnings.clear();
        const fs::path path = HandWritten("table.Kestrune", c.Header, c.Body);
        ASSERT_EQ(KSN_LoadProjectInPlace(path.c_str(), nullptr), c.Loads);
        if (!c.Loads) {
            ASSERT_EQ(Warnings.size(), 1u);
            EXPECT_NE(Warnings[0].find(Lang.GetText(1017)), std::string::npos);
            continue;
        }
        EXPECT_TRUE(Dialogs.Boxes.empty());
        EXPECT_TRUE(Warnings.empty());
        c.Check();
    }
}

TEST_F(ProjectFileFixture, TextureIndexBindsTheMapAtThatPosition)
{
    TKSN_Object* head = MakeQuadObject("Head");
    for (const char* name : {"A.png", "B.png", "C.png"}) Project->CreateMapSource()->SetName("%s", name);
    std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(Project->GetMapList());
    Project->AssignMapToMaterialChannel(head->Mesh.get(), (*maps)[2], head->Mesh->Materials->GetItemAs(0), "Color");
    ASSERT_TRUE(Save("bound.Kestrune"));
    EXPECT_NE(ReadFile(PathOf("bound.Kestrune")).find("TextureIndex\t2"), std::string::npos);

    ASSERT_TRUE(KSN_LoadProjectInPlace(PathOf("bound.Kestrune").c_str(), nullptr));
    TKSN_Object* loaded = Project->GetCurrentObject();
    ASSERT_NE(loaded, nullptr);
    TQORMaterialChannel* color = loaded->Mesh->Materials->GetItemAs(0)->GetChannelFromName("Color");
    EXPECT_EQ(color->TextureIndex, -1);
    auto* binding = dynamic_cast<TQORMaterialMap*>(__GetThingyFromID(color->GetMapID()));
    ASSERT_NE(binding, nullptr);
    ASSERT_NE(binding->GetMapSource(), nullptr);
    EXPECT_STREQ(binding->GetMapSource()->GetName(), "C.png");
}

TEST_F(ProjectFileFixture, AlphaWithoutMapLayerAsksOnceAndNoDropsTheAlpha)
{
    for (int i = 0; i < 2; ++i) {
        TQORMaterialMapSource* map = Project->CreateMapSource();
        map->GetAlphaMask().SetDimensions(4, 4, 1);
        std::memset(map->GetAlphaMask().GetPixels(), 0x40, 16);
    }
    ASSERT_TRUE(Save("alpha.Kestrune"));
    Dialogs.Answers.push_back(TOSBoxAnswer::No);
    ASSERT_TRUE(KSN_LoadProjectInPlace(PathOf("alpha.Kestrune").c_str(), nullptr));
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Text, Lang.GetText(1643));
    std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(Project->GetMapList());
    ASSERT_EQ(maps->Count(), 2);
    for (TQORMaterialMapSource* map : *maps) EXPECT_FALSE(map->HasAlphaMask());
}

// ============================================================================
// Damage
// ============================================================================

TEST_F(ProjectFileFixture, DamagedFilesLeaveTheOpenProjectAlone)
{
    BuildRichProject();
    ASSERT_TRUE(Save("good.Kestrune"));
    const std::string good = ReadFile(PathOf("good.Kestrune"));

    const size_t base64 = good.find("\tSize\t");
    ASSERT_NE(base64, std::string::npos);
    const size_t base64Text = good.find('\n', base64) + 1;
    std::string badCharacter = good;
    badCharacter[base64Text + 3] = '*';
    std::string noise(3000, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
    struct Case {
        const char* Name;
        std::string Text;
        std::string Says = ", line ";
    };
    const std::vector<Case> cases = {
        {"cut at 10 %", good.substr(0, good.size() / 10)},
        {"cut at 50 %", good.substr(0, good.size() / 2)},
        {"cut inside a Base64 block", good.substr(0, base64Text + 10)},
        {"cut before the last brace", good.substr(0, good.size() - 2)},
        {"bad Base64 character", badCharacter},
        // Neither is reported as a project of an old version only.
        {"empty", "", "\": the file is empty"},
        {"cut inside the header", good.substr(0, 8), "\", line 1: it is not a project file. " + std::string(Lang.GetText(1017))},
        {"random bytes", noise, "\", line 1: it is not a project file. " + std::string(Lang.GetText(1017))},
    };

    TKSN_Project* open = Project;
    App->viewportLayout = 3;
    App->baseOrientationMatrix[1] = 0.5f;
    App->viewports[2]->Lock();
    const uint32_t currentID = Project->GetCurrentObjectID();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Warnings.clear();
        WriteFile(PathOf("bad.Kestrune"), c.Text);
        EXPECT_FALSE(KSN_LoadProjectInPlace(PathOf("bad.Kestrune").c_str(), nullptr));
        ASSERT_EQ(Warnings.size(), 1u);
        const std::string& warning = Warnings.back();
        EXPECT_NE(warning.find("bad.Kestrune"), std::string::npos) << warning;
        EXPECT_NE(warning.find(c.Says), std::string::npos) << warning;

        EXPECT_EQ(Project, open);
        EXPECT_EQ(Project->GetObjectCount(), 2);
        EXPECT_EQ(Project->GetCurrentObjectID(), currentID);
        EXPECT_EQ(Project->FileName, PathOf("good.Kestrune").string());
        EXPECT_EQ(App->viewportLayout, 3);
        EXPECT_EQ(App->baseOrientationMatrix[1], 0.5f);
        EXPECT_TRUE(App->viewports[2]->IsLocked());
    }
    // The good file still loads after all that.
    EXPECT_TRUE(KSN_LoadProjectInPlace(PathOf("good.Kestrune").c_str(), nullptr));
}

TEST_F(ProjectFileFixture, WhatIsNoPlainFileIsNotOpened)
{
    // A pipe without a writer would hold the load at its opening for ever, and
    // a device may never end a line.
    MakeQuadObject("Head");
    fs::create_directory(PathOf("folder.Kestrune"));
    ASSERT_EQ(::mkfifo(PathOf("pipe.Kestrune").c_str(), 0600), 0);
    TKSN_Project* open = Project;
    const std::vector<std::string> paths = {PathOf("folder.Kestrune").string(), PathOf("pipe.Kestrune").string(), "/dev/null"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        Warnings.clear();
        EXPECT_FALSE(KSN_LoadProjectInPlace(path.c_str(), nullptr));
        EXPECT_EQ(Warnings, std::vector<std::string>{QORFormat(Lang.GetText(1021), path.c_str())});
        EXPECT_EQ(Project, open);
        EXPECT_EQ(Project->GetObjectCount(), 1);
    }
}

} // namespace
