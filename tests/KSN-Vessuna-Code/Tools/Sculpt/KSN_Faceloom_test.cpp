// The head-morphing tool: reading templates (with their refusals), the
// settings text round trip, the shipped template, preset selections, and the
// tool's commands on a small head with undo.
#include "KSN_ProjectEditTestSupport.h"

#include "KSN_Faceloom.h"
#include "KSN_Morph.h"
#include "KSN_Parameter.h"
#include "KSN_MorphSelectionTree.h"
#include "KSN_Selection.h"
#include "KSN_ToolList.h"
#include "KSN_Undo.h"
#include "KSN_Union.h"
#include "QORLanguage.h"
#include "QORMatrix.h"
#include "QORString.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ksn_edit_test;

std::vector<std::string> Messages;

bool HasMessage(const std::string& text)
{
    for (const std::string& m : Messages)
        if (m.find(text) != std::string::npos) return true;
    return false;
}

const char* const kExample = "Category Nose\n"
                             "Section noseBridge\n"
                             "Transform Translate 0 -0.1 0 0 0.1 0.2\n"
                             "Transform Scale 0.8 0.8 0.8 1.3 1.3 1.3\n"
                             "Exponent 2\n"
                             "Section nostrils\n"
                             "optional\n"
                             "Transform Bulge -0.05 0 0 0.05 0 0\n"
                             "Symmetry 0\n"
                             "Category Ears\n"
                             "hidden\n";

class FaceloomTest : public ProjectEditFixture {
protected:
    void SetUp() override
    {
        ProjectEditFixture::SetUp();
        Messages.clear();
        OS.AssignOnPrintMessage([](char* text) { Messages.push_back(std::string("print ") + text); });
        OS.AssignOnWarningMessage([](char* text) { Messages.push_back(std::string("warning ") + text); });
        OS.AssignOnWarningMessageNoRepeatFailed([](char* text) { Messages.push_back(std::string("flash ") + text); });
    }
    void TearDown() override
    {
        OS.AssignOnPrintMessage(nullptr);
        OS.AssignOnWarningMessage(nullptr);
        OS.AssignOnWarningMessageNoRepeatFailed(nullptr);
        ProjectEditFixture::TearDown();
    }

    std::string Write(const std::string& name, const std::string& text)
    {
        const fs::path path = Root / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    static std::vector<std::string> Settings(TKSN_FaceloomTemplate& t)
    {
        TKSN_StringList list;
        t.GetSettings(&list);
        std::vector<std::string> lines;
        for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
        return lines;
    }
};

TEST_F(FaceloomTest, TheExampleTemplateReadsAndItsSettingsRoundTrip)
{
    TKSN_FaceloomTemplate t;
    t.LoadTemplate(Write("example.dat", kExample).c_str());
    ASSERT_EQ(t.Categories.Count(), 2);
    EXPECT_FALSE(t.Categories[0]->Hidden);
    EXPECT_TRUE(t.Categories[1]->Hidden);
    TKSN_FaceloomCategory* nose = t.Categories[0];
    ASSERT_EQ(nose->Sections.Count(), 2);
    EXPECT_FALSE(nose->Sections[0]->Optional);
    EXPECT_TRUE(nose->Sections[1]->Optional);
    TKSN_FaceloomTransform* scale = nose->Sections[0]->Transforms[1];
    EXPECT_EQ(scale->Kind, KSN_FACELOOM_SCALE);
    EXPECT_EQ(scale->Exponent, 2.0f);
    EXPECT_EQ(scale->Base[0], 1.0f);
    EXPECT_EQ(nose->Sections[1]->Transforms[0]->MirrorAxis, 0);

    const std::vector<std::string> lines = Settings(t);
    const std::vector<std::string> head = {"Category Nose", "Section noseBridge", "Transform Move",
                                           "Value 0.00000000 0.00000000 0.00000000"};
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), head);

    for (TKSN_FaceloomCategory* c : t.Categories) c->GenerateRandomValues();
    const std::vector<std::string> random = Settings(t);
    TKSN_StringList saved;
    t.GetSettings(&saved);
    t.ResetValues();
    EXPECT_NE(Settings(t), random);
    t.SetSettings(&saved);
    EXPECT_EQ(Settings(t), random);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(scale->Random[c], std::round(scale->Random[c] * 1000.0f) / 1000.0f);
}

TEST_F(FaceloomTest, BadTemplateLinesAreRefusedWithAWarning)
{
    TKSN_FaceloomTemplate t;
    t.LoadTemplate(Write("bad.dat", "Symmetry 1\n"
                                    "Category Nose\nSection tip\n"
                                    "Transform Twist 0 0 0 1 1 1\n"
                                    "Transform Bulge 0 0 0 1\n"
                                    "Transform Rotate 0 0 0 5 5 5\n"
                                    "Symmetry 5\n"
                                    "Exponent 0\n"
                                    "Exponent -1\n")
                       .c_str());
    EXPECT_TRUE(HasMessage("Unrecognized transform Twist"));
    ASSERT_EQ(t.Categories.Count(), 1);
    ASSERT_EQ(t.Categories[0]->Sections[0]->Transforms.Count(), 1) << "the short line is skipped";
    TKSN_FaceloomTransform* rotate = t.Categories[0]->Sections[0]->Transforms[0];
    EXPECT_EQ(rotate->MirrorAxis, -1);
    EXPECT_EQ(rotate->Exponent, 1.0f);
    EXPECT_TRUE(HasMessage("Invalid symmetry axis 5"));
    EXPECT_TRUE(HasMessage("Invalid exponent 0"));
    EXPECT_TRUE(HasMessage("Invalid exponent -1"));

    Messages.clear();
    const std::string missing = (Root / "missing.dat").string();
    t.LoadTemplate(missing.c_str());
    EXPECT_TRUE(HasMessage("Cannot open the file " + missing));
    EXPECT_EQ(t.Categories.Count(), 1) << "the template is kept";

    // A settings text with one-word structure lines keeps its positions.
    TKSN_FaceloomTemplate two;
    two.LoadTemplate(Write("two.dat", "Category\nSection a\nTransform Bulge 0 0 0 1 0 0\n"
                                      "Category B\nSection b\nTransform Bulge 0 0 0 1 0 0\n")
                         .c_str());
    TKSN_StringList text;
    for (const char* line : {"Category", "Section", "Transform", "RandomFactor 0.1 0.2 0.3", "Category B", "Section",
                             "Transform", "RandomFactor 0.4 0.5 0.6", "Category C"})
        text.Add(line);
    Messages.clear();
    two.SetSettings(&text);
    EXPECT_EQ(two.Categories[0]->Sections[0]->Transforms[0]->Random[0], 0.1f);
    EXPECT_EQ(two.Categories[1]->Sections[0]->Transforms[0]->Random[2], 0.6f);
    EXPECT_TRUE(HasMessage("Category == NULL"));
}

// A small head: a grid with a nose in the middle and ears at the sides.
class FaceloomHeadTest : public FaceloomTest {
protected:
    TKSN_Object* Head = nullptr;
    TKSN_Mesh* Mesh = nullptr;
    TKSN_Faceloom* Tool = nullptr;
    std::unique_ptr<TKSN_MoveInPlane> Move;
    std::unique_ptr<TKSN_Scale> Scale;

    void SetUp() override
    {
        FaceloomTest::SetUp();
        std::ofstream(Root / "main" / "Data" / "fs01.dat") << "Category Nose\n"
                                                              "Section nose\n"
                                                              "Transform Translate -0.1 -0.1 -0.1 0.1 0.1 0.1\n"
                                                              "Transform Scale 0.8 0.8 0.8 1.2 1.2 1.2\n"
                                                              "Transform Smooth 0.5 0 0 0.5 0 0\n"
                                                              "Transform Rotate -10 -10 -10 10 10 10\n"
                                                              "Category Ears\nhidden\n"
                                                              "Section ears\n"
                                                              "Transform Translate 0 0 0 0 0.2 0\n"
                                                              "Symmetry 0\n";
        Tool = new TKSN_Faceloom;
        Tools.push_back(Tool);
        Move = std::make_unique<TKSN_MoveInPlane>();
        Scale = std::make_unique<TKSN_Scale>();
        App->deformationTools->Add(Move.get());
        App->deformationTools->Add(Scale.get());
        App->frameCounter = 1;
        // Random Head draws from the shared generator, which seeds itself from the clock: a draw of exactly 0
        // would leave a category in place, so the head's tests fix the seed.
        QORSetRandomSeed(20261211);

        Head = Project->CreateNewObject();
        Head->SetName("%s", "Head");
        Mesh = new TKSN_Mesh(Head);
        const int side = 7, cells = side - 1;
        Mesh->Create(side * side, 0, side * side, cells * cells);
        Head->Mesh.reset(Mesh);
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i) {
                TQORPolygon& poly = Mesh->Polygons[cells * j + i];
                poly.SetCount(4);
                const int c[4] = {side * j + i, side * j + i + 1, side * (j + 1) + i + 1, side * (j + 1) + i};
                for (int k = 0; k < 4; ++k) poly.Points[k].V = c[k];
            }
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                float* p = Mesh->baseVertices + 3 * (side * j + i);
                p[0] = (i - 3) * 0.2f;
                p[1] = (j - 3) * 0.2f;
                p[2] = 0.3f * std::cos(p[0]) * std::cos(p[1]);
            }
        Mesh->CopyBaseVerticesToResolvedVertices();
        Mesh->BuildVertexPolygons();
        Mesh->RecalculateNormals(false);
        Project->CurrentObjectID = Head->GetID();

        ASSERT_TRUE(Tool->RunCommand(10005));
        auto find = [&](const char* name) {
            for (TKSN_FaceloomCategory* c : Tool->Template->Categories)
                for (TKSN_FaceloomSection* s : c->Sections)
                    if (std::string(s->GetName()) == name) return s->FindSelection(Mesh);
            return static_cast<TKSN_Selection*>(nullptr);
        };
        TKSN_Selection* nose = find("nose");
        TKSN_Selection* ears = find("ears");
        ASSERT_NE(nose, nullptr);
        ASSERT_NE(ears, nullptr);
        for (int v : {16, 17, 18, 23, 24, 25, 30, 31, 32}) nose->SetVSelect(v, v == 24 ? 1.0f : 0.5f);
        for (int v : {21, 27}) ears->SetVSelect(v, 1.0f);
    }

    void TearDown() override
    {
        App->deformationTools->Clear();
        FaceloomTest::TearDown();
    }

    std::vector<float> Deltas()
    {
        TKSN_Morph* morph = Mesh->GetCurrentMorph();
        const float* d = morph->GetPointerToExpandedArray();
        return std::vector<float>(d, d + 3 * Mesh->GetVCount());
    }
    // The folder of the mesh's selection tree that holds the selection.
    TKSN_TreeGroup* FolderOf(TKSN_Thingy* selection)
    {
        int position = -1, found = 0;
        TKSN_TreeGroup* group = nullptr;
        TKSN_TreeGroup::FindThingyAndGroupFromID(Mesh->SelectionTree, selection->GetID(), position, group, found);
        return group;
    }
    bool Moved(int v)
    {
        const std::vector<float> d = Deltas();
        return d[3 * v] != 0.0f || d[3 * v + 1] != 0.0f || d[3 * v + 2] != 0.0f;
    }
};

TEST_F(FaceloomHeadTest, RandomHeadUndoAndUpdateReproduceTheHead)
{
    ++App->frameCounter;
    ASSERT_TRUE(Tool->RunCommand(10001));
    EXPECT_GE(IndexOf("push 7"), 0);
    const std::vector<float> first = Deltas();
    EXPECT_TRUE(Moved(24));
    EXPECT_TRUE(Moved(21)) << "the hidden category changes with Random Head";

    ++App->frameCounter;
    ASSERT_TRUE(Tool->RunCommand(10001));
    EXPECT_NE(Deltas(), first);
    Project->Undo();
    EXPECT_EQ(Deltas(), first) << "the morph comes back";
    ++App->frameCounter;
    ASSERT_TRUE(Tool->RunCommand(10002));
    EXPECT_EQ(Deltas(), first) << "and Update reproduces the earlier head from the restored random state";

    // Reset, then Update: every ranged transform is skipped; nothing moves.
    ++App->frameCounter;
    ASSERT_TRUE(Tool->RunCommand(10000));
    for (float d : Deltas()) ASSERT_EQ(d, 0.0f) << "Reset clears the morph";
    ++App->frameCounter;
    ASSERT_TRUE(Tool->RunCommand(10002));
    for (float d : Deltas()) ASSERT_EQ(d, 0.0f);

    // The panel: no button for the hidden category.
    Tool->ClearParameters();
    Tool->UpdateParameters();
    bool nose = false, ears = false;
    for (TKSN_Parameter* p : *Tool->Parameters) {
        nose |= std::string(p->GetName()) == "Nose";
        ears |= std::string(p->GetName()) == "Ears";
    }
    EXPECT_TRUE(nose);
    EXPECT_FALSE(ears);
}

TEST_F(FaceloomHeadTest, SymmetryOneKeepsAnUnmirroredTranslateOffTheSides)
{
    Tool->Symmetry = 1.0f;
    TKSN_FaceloomSection* nose = Tool->Template->Categories[0]->Sections[0];
    // Only the unmirrored Translate stays.
    while (nose->Transforms.Count() > 1) {
        TKSN_FaceloomTransform* last = nose->Transforms.Last();
        nose->Transforms.Remove(last);
        delete last;
    }
    ASSERT_TRUE(Tool->RunCommand(10001));
    const std::vector<float> d = Deltas();
    for (int v : {16, 24, 32}) {
        EXPECT_EQ(d[size_t(3 * v)], 0.0f) << v;
    }
    EXPECT_TRUE(d[3 * 24 + 1] != 0.0f || d[3 * 24 + 2] != 0.0f);
}

TEST_F(FaceloomHeadTest, AnUpdateOverAnotherToolsEditIsOneUndoStep)
{
    ++App->frameCounter;
    ASSERT_TRUE(Tool->RunCommand(10001));
    const std::vector<float> head = Deltas();
    // Another tool's edit, recorded as its own step.
    ++App->frameCounter;
    Project->BeforeDeform("other", true, true);
    Project->SetupCurrentUndo(Head, KSN_UNDO_DEFORMATION, 1, "other", false);
    Mesh->GetCurrentMorph()->GetVertex(0)[2] += 0.5f;
    const std::vector<float> edited = Deltas();
    ++App->frameCounter;
    ASSERT_TRUE(Tool->RunCommand(10002));
    EXPECT_EQ(Deltas(), head) << "Update brings the head back over the edit";
    Project->Undo();
    EXPECT_EQ(Deltas(), edited) << "one undo restores the other tool's edit";
    int toolNodes = 0;
    for (TKSN_Undo_Node* node = Project->RedoList; node; node = node->Next)
        toolNodes += node->Kind == KSN_UNDO_TOOL_SETTINGS && node->Tool == Tool;
    EXPECT_EQ(toolNodes, 1) << "the settings node moved to the redo list";
}

// With its union deleted the head has no morph to go into: the buttons that
// shape it are refused with the warning and change nothing, neither the
// values, nor the undo list, nor what there is to redo; Reset with the values
// already at rest changes nothing either. Reset of values left by a random
// head is a step of its own (Undo brings them back), and a new step leaves
// nothing to redo.
TEST_F(FaceloomHeadTest, AButtonWithNoMorphToShapeIsNoStepAndKeepsRedo)
{
    // Nodes, not steps: a button must not slip a node into a step either.
    auto count = [](TKSN_Undo_Node* list) {
        int n = 0;
        for (TKSN_Undo_Node* node = list; node; node = node->Next) ++n;
        return n;
    };
    const std::vector<std::string> rest = Settings(*Tool->Template);
    ++App->frameCounter;
    ASSERT_TRUE(Tool->RunCommand(10001));
    const std::vector<std::string> first = Settings(*Tool->Template);
    ASSERT_NE(first, rest);
    ++App->frameCounter;
    ASSERT_TRUE(Tool->RunCommand(10001));
    Project->Undo();
    ASSERT_EQ(Settings(*Tool->Template), first);
    const int redoWaiting = count(Project->RedoList);
    ASSERT_GT(redoWaiting, 0) << "the second head waits to be redone";

    // As deleting the current union leaves the head; the undos below give the morph back.
    auto loseTheMorph = [this] {
        Project->SetCurrentMorphUnion(nullptr);
        Mesh->SetCurrentMorph(nullptr);
    };
    loseTheMorph();
    const int undoNodes = count(Project->UndoList);
    for (const int command : {10002, 10001, 0}) {
        SCOPED_TRACE(command);
        Log.clear();
        ++App->frameCounter;
        EXPECT_FALSE(Tool->RunCommand(command));
        EXPECT_GE(IndexOf("push 443"), 0) << "the no-morph warning";
        EXPECT_EQ(Mesh->GetCurrentMorph(), nullptr);
        EXPECT_EQ(Settings(*Tool->Template), first);
        EXPECT_EQ(count(Project->UndoList), undoNodes);
        EXPECT_EQ(count(Project->RedoList), redoWaiting);
    }

    ++App->frameCounter;
    EXPECT_TRUE(Tool->RunCommand(10000));
    EXPECT_EQ(Settings(*Tool->Template), rest);
    EXPECT_EQ(Project->RedoList, nullptr) << "Reset moved the values: a new step";
    Project->Undo();
    EXPECT_EQ(Settings(*Tool->Template), first);
    Project->Undo();
    ASSERT_EQ(Settings(*Tool->Template), rest);
    loseTheMorph();
    const int redoNodes = count(Project->RedoList), undoLeft = count(Project->UndoList);
    ++App->frameCounter;
    EXPECT_FALSE(Tool->RunCommand(10000));
    EXPECT_EQ(count(Project->UndoList), undoLeft) << "Reset at rest changes nothing";
    EXPECT_EQ(count(Project->RedoList), redoNodes);
}

int CountNodes(TKSN_Undo_Node* list)
{
    int n = 0;
    for (TKSN_Undo_Node* node = list; node; node = node->Next) ++n;
    return n;
}

// Leaving the tool mutes a "FaceloomMorph" in a "Faceloom" morph folder as a
// step of its own: Undo gives the strength back, Redo mutes it again. A
// morph silent already, or one outside such a folder, is left alone and
// nothing is recorded; what waits to be redone stays.
TEST_F(FaceloomHeadTest, LeavingTheToolMutesTheFaceloomMorphAsAStepThatUndoes)
{
    struct TCase {
        const char* Folder;
        float Strength;
        bool Mutes;
    };
    const TCase cases[] = {{"Faceloom", 0.7f, true}, {"faceloom", 1.0f, true}, {"Faceloom", 0.0f, false},
                           {"Heads", 0.7f, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Folder) + " " + std::to_string(c.Strength));
        auto* group = new TKSN_MorphTreeGroup;
        group->SetName("%s", c.Folder);
        Mesh->MorphTree->LinkChild(group);
        TKSN_Morph* morph = Mesh->CreateMorph(group);
        morph->SetName("%s", "FaceloomMorph");
        morph->Strength = c.Strength;
        // Something waits to be redone.
        ++App->frameCounter;
        Project->SetupCurrentUndo(nullptr, KSN_UNDO_HEADER, 1, "other", false);
        Project->Undo();
        const int undoNodes = CountNodes(Project->UndoList), redoNodes = CountNodes(Project->RedoList);
        ASSERT_GT(redoNodes, 0);
        Messages.clear();
        ++App->frameCounter;
        Tool->OnDeactivate(Mesh);
        if (!c.Mutes) {
            EXPECT_EQ(morph->Strength, c.Strength);
            EXPECT_FALSE(HasMessage("Setting the morph strength"));
            EXPECT_EQ(CountNodes(Project->UndoList), undoNodes) << "nothing recorded";
            EXPECT_EQ(CountNodes(Project->RedoList), redoNodes) << "the redo list kept";
        } else {
            EXPECT_EQ(morph->Strength, 0.0f);
            EXPECT_TRUE(HasMessage("Setting the morph strength of \"FaceloomMorph\" to 0 percent"));
            EXPECT_GT(CountNodes(Project->UndoList), undoNodes);
            EXPECT_EQ(Project->RedoList, nullptr) << "a new step";
            Messages.clear();
            Project->Undo();
            EXPECT_EQ(morph->Strength, c.Strength) << "Undo gives the strength back";
            EXPECT_TRUE(HasMessage("Setting the morph strength of \"FaceloomMorph\" to 0 percent"))
                << "Undo names the step";
            EXPECT_EQ(CountNodes(Project->UndoList), undoNodes);
            Project->Redo();
            EXPECT_EQ(morph->Strength, 0.0f) << "Redo mutes it again";
            Project->Undo();
            EXPECT_EQ(morph->Strength, c.Strength);
        }
        group->Unlink();
        delete group;
        Project->EmptyUndoStack();
        Project->EmptyRedoStack();
    }
}

// Create Empty Selections is a step (the fixture's first): Undo takes away
// the presets it made, their folder and the Manager's presets founded for
// them; Redo puts the very same ones back, with the weights painted since.
// A second press with one preset missing makes that one alone, and its Undo
// leaves the folder and the rest; with every preset there the button changes
// nothing and records nothing, and what waits to be redone stays.
TEST_F(FaceloomHeadTest, CreateEmptySelectionsIsAStepThatUndoAndRedoTakeAwayAndGiveBack)
{
    auto selections = [this] {
        std::vector<TKSN_Thingy*> out;
        std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> list(Mesh->GetSelectionList());
        for (TKSN_Selection* s : *list) out.push_back(s);
        std::sort(out.begin(), out.end());
        return out;
    };
    auto presets = [] {
        std::vector<TKSN_Thingy*> out;
        const std::unique_ptr<TKSN_ThingyList> items = Project->SelectionUnions->GetPreOrderList(false, true, false);
        for (TKSN_Thingy* item : *items)
            if (dynamic_cast<TKSN_SelectionUnion*>(item)) out.push_back(item);
        std::sort(out.begin(), out.end());
        return out;
    };
    auto folders = [this] {
        std::vector<std::string> out;
        for (TKSN_TreeGroup* g = Mesh->SelectionTree->GetChild(); g; g = g->GetNext()) out.push_back(g->GetName());
        return out;
    };
    TKSN_FaceloomSection* noseSection = Tool->Template->Categories[0]->Sections[0];
    TKSN_FaceloomSection* earsSection = Tool->Template->Categories[1]->Sections[0];
    TKSN_Selection* nose = noseSection->FindSelection(Mesh);
    ASSERT_NE(nose, nullptr);
    const float weight = nose->GetVSelect(24);
    ASSERT_EQ(weight, 1.0f);
    const std::vector<TKSN_Thingy*> made = selections(), founded = presets();
    ASSERT_EQ(made.size(), 2u);
    ASSERT_EQ(founded.size(), 2u) << "the presets the Manager lists them under";
    EXPECT_EQ(folders(), std::vector<std::string>{"Faceloom"});

    Messages.clear();
    Project->Undo();
    EXPECT_TRUE(selections().empty());
    EXPECT_TRUE(presets().empty()) << "the presets founded for them go too";
    EXPECT_TRUE(folders().empty()) << "and the folder the step made";
    EXPECT_TRUE(HasMessage("Create Empty Selections"));
    EXPECT_EQ(Project->UndoList, nullptr);
    Project->Redo();
    EXPECT_EQ(selections(), made) << "the very same selections";
    EXPECT_EQ(presets(), founded);
    EXPECT_EQ(folders(), std::vector<std::string>{"Faceloom"});
    EXPECT_EQ(noseSection->FindSelection(Mesh), nose);
    EXPECT_EQ(nose->GetVSelect(24), weight) << "with their weights";

    // One preset gone: the press makes it alone.
    TKSN_Selection* ears = earsSection->FindSelection(Mesh);
    ASSERT_NE(ears, nullptr);
    FolderOf(ears)->items->Remove(ears);
    delete ears;
    ++App->frameCounter;
    ASSERT_TRUE(Tool->RunCommand(10005));
    TKSN_Selection* again = earsSection->FindSelection(Mesh);
    ASSERT_NE(again, nullptr);
    Project->Undo();
    EXPECT_EQ(earsSection->FindSelection(Mesh), nullptr);
    EXPECT_EQ(noseSection->FindSelection(Mesh), nose) << "the rest stay, in their folder";
    Project->Redo();
    EXPECT_EQ(earsSection->FindSelection(Mesh), again);

    // Every preset there: no step, and the redo list kept.
    ++App->frameCounter;
    ASSERT_TRUE(Tool->RunCommand(10001));
    Project->Undo();
    const int undoNodes = CountNodes(Project->UndoList), redoNodes = CountNodes(Project->RedoList);
    ++App->frameCounter;
    EXPECT_TRUE(Tool->RunCommand(10005));
    EXPECT_EQ(CountNodes(Project->UndoList), undoNodes);
    EXPECT_EQ(CountNodes(Project->RedoList), redoNodes);
    EXPECT_EQ(selections().size(), 2u);
}

// A preset refilled through the Manager (Replace Selection) gets a new member
// at the top of the mesh's selection tree, while the Manager still lists it
// in the "Faceloom" folder. The tool finds it there, as it does once the
// project has been saved (which files the selections as the Manager shows
// them), rather than reporting it missing.
TEST_F(FaceloomHeadTest, APresetRefiledOutOfItsFolderIsFoundWhereTheManagerShowsIt)
{
    Project->CreateUnionsFromMissingSelections();   // the Manager's refresh after the presets were made
    TKSN_TreeGroup* folder = nullptr;
    for (TKSN_TreeGroup* g = Mesh->SelectionTree->GetChild(); g; g = g->GetNext())
        if (std::string(g->GetName()) == "Faceloom") folder = g;
    ASSERT_NE(folder, nullptr);
    TKSN_Selection* nose = Tool->Template->Categories[0]->Sections[0]->FindSelection(Mesh);
    ASSERT_NE(nose, nullptr);
    folder->items->Remove(nose);
    Mesh->SelectionTree->AddItem(nose);
    ASSERT_EQ(Tool->Template->Categories[0]->Sections[0]->FindSelection(Mesh), nullptr);

    ++App->frameCounter;
    ASSERT_TRUE(Tool->RunCommand(10001));
    EXPECT_FALSE(HasMessage("Cannot find the selection")) << Messages.back();
    EXPECT_FALSE(HasMessage("has not been completely setup"));
    EXPECT_TRUE(Moved(24)) << "the nose changed";
    EXPECT_EQ(Tool->Template->Categories[0]->Sections[0]->FindSelection(Mesh), nose) << "filed back in its folder";
}

// A mirrored rotation turns each vertex with the side its base position lies
// on, also when earlier transforms pushed it across the axis: a vertex based
// on the positive side turns as an unmirrored one does, its twin based on the
// negative side the other way round.
TEST(FaceloomRotate, TheBasePositionDecidesTheSideOfAMirroredRotation)
{
    const float resolved[3] = {-0.1f, 1.0f, 0.0f}, angles[3] = {0.0f, 0.0f, 90.0f}, origin[3] = {0, 0, 0};
    const float right[3] = {0.1f, 1.0f, 0.0f}, left[3] = {-0.1f, 1.0f, 0.0f};
    float plain[3], fromRight[3], fromLeft[3];
    RotatePoint(right, resolved, nullptr, plain, angles, 1.0f, origin, -1);
    RotatePoint(right, resolved, nullptr, fromRight, angles, 1.0f, origin, 0);
    RotatePoint(left, resolved, nullptr, fromLeft, angles, 1.0f, origin, 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(fromRight[k], plain[k], 1e-6f) << k;
    // Mirrored: the turn of (0.1, 1, 0), negated in x.
    const float twin[3] = {0.1f, 1.0f, 0.0f};
    float turned[3];
    RotatePoint(right, twin, nullptr, turned, angles, 1.0f, origin, -1);
    EXPECT_NEAR(resolved[0] + fromLeft[0], -(twin[0] + turned[0]), 1e-6f);
    EXPECT_NEAR(resolved[1] + fromLeft[1], twin[1] + turned[1], 1e-6f);
    EXPECT_GT(std::abs(fromLeft[1] - fromRight[1]), 0.1f) << "the two sides turn apart";
}

// A head applied to a morph at half strength sets it to full strength with a
// warning; the union the Manager shows the strength through follows (or the
// next edit would copy its half back), and Undo gives back both halves, so
// the shape of before returns; Redo the full strength again.
TEST_F(FaceloomHeadTest, RandomHeadOnAHalfStrengthMorphSetsItsUnionToFullAsPartOfTheStep)
{
    ++App->frameCounter;
    Project->CreateCurrentMorphForMeshIfNecessary(Mesh);
    TKSN_Morph* morph = Mesh->GetCurrentMorph();
    ASSERT_NE(morph, nullptr);
    auto* morphUnion = new TKSN_MorphUnion;
    morphUnion->SetName("%s", "Shape");
    morphUnion->ItemIDs.Add(morph->GetID());
    morphUnion->Strength = 0.5f;
    Project->MorphUnions->AddItem(morphUnion);
    Project->SetCurrentMorphUnion(morphUnion);
    morphUnion->CopyParametersToAllItems();
    ASSERT_EQ(morph->Strength, 0.5f);

    ++App->frameCounter;
    ASSERT_TRUE(Tool->RunCommand(10001));
    EXPECT_TRUE(HasMessage("to 100 percent"));
    EXPECT_EQ(morph->Strength, 1.0f);
    EXPECT_EQ(morphUnion->Strength, 1.0f) << "the Manager's strength follows";
    Project->Undo();
    EXPECT_EQ(morphUnion->Strength, 0.5f) << "Undo gives back the half strength";
    EXPECT_EQ(morph->Strength, 0.5f);
    Project->Redo();
    EXPECT_EQ(morphUnion->Strength, 1.0f);
    EXPECT_EQ(morph->Strength, 1.0f);
}

// Pointed at in the utilities menu, the tool explains itself.
TEST_F(FaceloomHeadTest, TheToolCarriesItsDescriptionAsItsHint)
{
    EXPECT_STREQ(Tool->GetName(), "Faceloom");
    EXPECT_STREQ(Tool->GetHint(), Lang.GetText(1435));
    EXPECT_EQ(std::string(Tool->GetHint()).rfind("Faceloom\n", 0), 0u);
}

TEST_F(FaceloomTest, ATemplateThatIsNotAPlainFileIsRefusedAndTheTemplateKept)
{
    // A pipe nobody writes to never opens, an endless device never ends, and
    // a folder reads as an empty template that would drop the loaded one.
    ASSERT_EQ(::mkfifo((Root / "pipe.dat").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", Root / "zero.dat");
    fs::create_directories(Root / "folder.dat");
    TKSN_FaceloomTemplate t;
    t.LoadTemplate(Write("example.dat", kExample).c_str());
    for (const char* name : {"pipe.dat", "zero.dat", "folder.dat"}) {
        SCOPED_TRACE(name);
        Messages.clear();
        const std::string path = (Root / name).string();
        t.LoadTemplate(path.c_str());
        EXPECT_TRUE(HasMessage("Cannot open the file " + path));
        EXPECT_EQ(t.Categories.Count(), 2) << "the template is kept";
    }
}

TEST_F(FaceloomTest, LongLinesAndNumbersBeyondAFloatAreReadAsWritten)
{
    // A long name stays whole and its tail (here cut where a reader of short
    // lines would cut it) is no line of its own; a number a float cannot hold
    // reads as 0 like any other text that is not a number.
    const std::string longName = std::string(245, 'n') + " Section tail";
    TKSN_FaceloomTemplate t;
    t.LoadTemplate(Write("long.dat", "Category " + longName + "\nSection tip\n"
                                     "Transform Translate 1e39 -1e39 0 1e300 2 3\nExponent 1e39\n")
                       .c_str());
    ASSERT_EQ(t.Categories.Count(), 1);
    EXPECT_EQ(std::string(t.Categories[0]->GetName()), longName);
    ASSERT_EQ(t.Categories[0]->Sections.Count(), 1) << "the name's tail is not read as a section";
    ASSERT_EQ(t.Categories[0]->Sections[0]->Transforms.Count(), 1);
    TKSN_FaceloomTransform* move = t.Categories[0]->Sections[0]->Transforms[0];
    EXPECT_EQ(std::vector<float>(move->Low, move->Low + 3), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(std::vector<float>(move->High, move->High + 3), (std::vector<float>{0.0f, 2.0f, 3.0f}));
    EXPECT_EQ(move->Exponent, 1.0f);
    EXPECT_TRUE(HasMessage("Invalid exponent 1e39"));
}

TEST_F(FaceloomTest, TheShippedTemplateLoadsCleanlyAndMakesItsPresets)
{
    const fs::path shipped = fs::path(KSN_SOURCE_ROOT) / "Data" / "fs01.dat";
    ASSERT_TRUE(fs::exists(shipped)) << shipped;
    TKSN_FaceloomTemplate t;
    t.LoadTemplate(shipped.string().c_str());
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    std::vector<bool> kinds(8, false);
    int required = 0;
    bool hidden = false, optional = false;
    for (TKSN_FaceloomCategory* c : t.Categories) {
        hidden |= c->Hidden;
        for (TKSN_FaceloomSection* s : c->Sections) {
            optional |= s->Optional;
            required += !s->Optional;
            for (TKSN_FaceloomTransform* tr : s->Transforms) kinds[size_t(tr->Kind)] = true;
        }
    }
    for (int k = 1; k <= 7; ++k) EXPECT_TRUE(kinds[size_t(k)]) << "kind " << k;
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(optional);

    TKSN_Object* object = Project->CreateNewObject();
    auto* mesh = new TKSN_Mesh(object);
    mesh->Create(10, 0, 10, 0);
    object->Mesh.reset(mesh);
    t.GenerateSelections(mesh);
    int made = 0;
    for (TKSN_TreeGroup* g = mesh->SelectionTree->GetChild(); g; g = g->GetNext())
        if (std::string(g->GetName()) == "Faceloom" && g->items) made += g->items->Count();
    EXPECT_EQ(made, required);
}

} // namespace

// Artifact removal smooths only where the morph so far creased the surface: a
// spike near one corner of the head barely reaches the far side, where a plain
// Smooth of the same selection moves the curved surface.
TEST_F(FaceloomHeadTest, ArtifactRemovalSmoothsOnlyAroundACrease)
{
    struct Run {
        std::vector<float> deltas;
        std::string currentSelection;
    };
    auto run = [&](int kind) {
        TKSN_Morph* morph = Mesh->CreateMorph(Mesh->MorphTree);
        Mesh->SetCurrentMorph(morph);
        Mesh->BeginUsingMorph(morph);
        Mesh->CopyBaseVerticesToResolvedVertices();
        morph->GetPointerToExpandedArray()[3 * 8 + 2] = 0.5f;   // vertex (1, 1)
        Mesh->resolvedVertices[3 * 8 + 2] += 0.5f;
        Mesh->RecalculateNormals(true);
        TKSN_Selection all(Mesh->GetVCount(), Mesh->GetID());
        for (int v = 0; v < Mesh->GetVCount(); ++v) all.SetVSelect(v, 1.0f);
        Mesh->SetCurrentSelection(&all, true);
        Mesh->BeginUsingSelection(&all);
        TKSN_FaceloomTransform transform(kind, nullptr);
        transform.Current[0] = 1.0f;
        const float centre[3] = {0, 0, 0};
        transform.Process(Mesh, morph, &all, centre, centre);
        Run result{Deltas(), Mesh->GetCurrentSelectionZ() == &all ? "the section's" : "another"};
        Mesh->EndUsingSelection(&all);
        Mesh->SetCurrentSelection(nullptr, true);
        return result;
    };
    const Run artifacts = run(KSN_FACELOOM_ARTIFACT_REMOVAL);
    const Run smooth = run(KSN_FACELOOM_SMOOTH);
    EXPECT_LT(artifacts.deltas[3 * 8 + 2], 0.5f) << "the spike is smoothed";
    EXPECT_EQ(artifacts.currentSelection, "the section's");
    auto length = [](const std::vector<float>& d, int v) {
        return std::sqrt(d[size_t(3 * v)] * d[size_t(3 * v)] + d[size_t(3 * v + 1)] * d[size_t(3 * v + 1)] +
                         d[size_t(3 * v + 2)] * d[size_t(3 * v + 2)]);
    };
    for (int v : {40, 34, 48, 46}) {
        SCOPED_TRACE(v);
        EXPECT_GT(length(smooth.deltas, v), 1e-4f) << "a plain Smooth moves the curved far side";
        EXPECT_LT(length(artifacts.deltas, v), 0.05f * length(smooth.deltas, v)) << "artifact removal barely does";
    }
}
