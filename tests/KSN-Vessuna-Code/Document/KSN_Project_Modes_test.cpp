// Modes, tool changes and display settings: the mode read off the current
// tool, the flags that only hold in their mode, culling, mirroring and
// symmetry answers, the special display modes, and what the two forms of
// ChangeTool and SetMode change and queue.
#include "KSN_ProjectEditTestSupport.h"

#include "KsnTestGL.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"

#include <GL/gl.h>

#include <memory>

namespace {

using namespace ksn_edit_test;
using ModesTest = ProjectEditFixture;

// A plain tool of no family.
class TPlainTool : public virtual TKSN_Tool {};

TEST_F(ModesTest, ModeFollowsTheFirstMatchingFamilyOfTheCurrentTool)
{
    // Mode 8 is the answer both without a tool and, further down, for a tool that fits no family.
    // Mirroring and symmetry are refused as well while no tool is there to permit them.
    EXPECT_EQ(Project->GetMode(), 8) << "no current tool";
    EXPECT_FALSE(Project->CanMirrorX());
    EXPECT_FALSE(Project->CanMirrorY());
    EXPECT_FALSE(Project->DoUseSymmetry(nullptr));

    // The utility mode depends on the list and not on the class: the same TPlainTool class gives 2
    // when it stands in additionalUtilities and 8 when it is in no list. A deformer in that list
    // still gives 1, so the order of the checks matters.
    struct Case {
        const char* why;
        TKSN_Tool* tool;
        int mode;
    } cases[] = {
        {"selection brush", MakeTool<TKSN_SelectionBrush>("Select", App->selectionTools), 0},
        {"deformer", MakeTool<TKSN_Deformer>("Deform", App->deformationTools), 1},
        {"chisel", MakeTool<TKSN_Chisel>("Chisel", App->deformationTools), 1},
        {"deformer in the utilities list: the deformer test comes first",
         MakeTool<TKSN_Deformer>("Utility deformer", App->additionalUtilities), 1},
        {"utility", MakeTool<TPlainTool>("Utility", App->additionalUtilities), 2},
        {"paint brush", MakeTool<TKSN_PaintBrush>("Paint", App->paintTools), 3},
        {"modeller", MakeTool<TKSN_Modeler>("Model", App->modelingTools), 4},
        {"sculpt brush", MakeTool<TKSN_SculptBrush>("Sculpt", App->sculptTools), 5},
        {"navigator", MakeTool<TKSN_Navigator>("Navigate", App->navigationTools), 6},
        {"transform", MakeTool<TKSN_Transform>("Transform", App->transformationTools), 7},
        {"tool of no family", MakeTool<TPlainTool>("Plain", nullptr), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The tool is assigned directly instead of through ChangeTool, so the mode is seen to
        // follow from currentTool alone, with no activation or stored mode involved.
        App->currentTool = c.tool;
        EXPECT_EQ(Project->GetMode(), c.mode);
    }
}

TEST_F(ModesTest, EditFlagsHoldOnlyInTheirMode)
{
    // Both flags are raised before a tool is chosen. With the paint brush current, painting holds
    // and the question about deforming drops its flag; after the switch to the chisel, the
    // painting flag goes the same way. A getter here changes state, so the order of the questions
    // matters.
    Project->SetPaintingFlag(true);
    Project->SetDeformingFlag(true);
    App->currentTool = MakeTool<TKSN_PaintBrush>("Paint", App->paintTools);
    EXPECT_TRUE(Project->IsPainting());
    EXPECT_FALSE(Project->IsDeforming());
    EXPECT_FALSE(Project->DeformingFlag) << "asking outside the mode clears the flag";

    App->currentTool = MakeTool<TKSN_Chisel>("Chisel", App->deformationTools);
    EXPECT_FALSE(Project->IsPainting());
    EXPECT_FALSE(Project->PaintingFlag);
}

TEST_F(ModesTest, MirroringAndSymmetryNeedTheToolsPermission)
{
    TKSN_Object* object = MakeObject("Head");
    // MirrorX is on and MirrorY off, so that with a permitting tool the two answers differ. This
    // shows that the project's own switch and the tool's permission are both required.
    Project->MirrorX = true;
    Project->MirrorY = false;
    Project->UseSymmetry = true;

    App->currentTool = MakeTool<TKSN_Brush>("No flags", nullptr);
    EXPECT_FALSE(Project->CanMirrorX());
    EXPECT_FALSE(Project->DoUseSymmetry(nullptr));
    // This is a global and not part of the project, so it has to be put back right after the
    // check; otherwise the following expectations, and later tests, would run without the tool
    // check.
    TempDisableToolSymmetryCheck = true;
    EXPECT_TRUE(Project->DoUseSymmetry(nullptr)) << "the check of the tool's flag is switched off";
    TempDisableToolSymmetryCheck = false;

    App->currentTool = MakeTool<TKSN_Brush>("Both flags", nullptr, 0x4 | 0x10);
    EXPECT_TRUE(Project->CanMirrorX());
    EXPECT_FALSE(Project->CanMirrorY());
    EXPECT_TRUE(Project->DoUseSymmetry(object->Mesh.get()));
    // The object's switch counts when its mesh is passed in. With nullptr there is no object to
    // ask, so the tool's flag and the project's UseSymmetry decide alone.
    object->SymmetryEnabled = false;
    EXPECT_FALSE(Project->DoUseSymmetry(object->Mesh.get())) << "the object's own switch";
    EXPECT_TRUE(Project->DoUseSymmetry(nullptr));
    Project->UseSymmetry = false;
    EXPECT_FALSE(Project->DoUseSymmetry(nullptr));
}

TEST_F(ModesTest, CullingFollowsTheToolAndRefreshesOnlyOnChange)
{
    // Two values are kept apart here: CullingMethod is what the user chose, and GetCullingMethod
    // returns what is in effect. Both start at 2, and without a tool the update leaves them alone
    // and queues nothing.
    Project->UpdateEffectiveCullingMethod();
    EXPECT_EQ(Project->GetCullingMethod(), 2) << "without a tool nothing changes";
    EXPECT_EQ(CountOf("push 431"), 0);

    // The last argument is the culling the tool asks for. It differs from the 2 in effect, so the
    // update takes over 3, drops the stencil and queues event 431 once; a second update finds 3
    // already in effect and queues nothing.
    App->currentTool = MakeTool<TKSN_Brush>("Per vertex", nullptr, 0, 3);
    Project->AffectedObjectsStencilValid = true;
    Project->UpdateEffectiveCullingMethod();
    EXPECT_EQ(Project->GetCullingMethod(), 3);
    EXPECT_EQ(Project->CullingMethod, 2) << "the user's choice stays";
    EXPECT_FALSE(Project->AffectedObjectsStencilValid);
    EXPECT_EQ(CountOf("push 431"), 1);
    Project->UpdateEffectiveCullingMethod();
    EXPECT_EQ(CountOf("push 431"), 1) << "unchanged: no refresh";

    Log.clear();
    Project->SetCullingMethod(3);
    EXPECT_EQ(Project->CullingMethod, 3);
    EXPECT_EQ(Project->GetCullingMethod(), 3);
    EXPECT_EQ(CountOf("push 431"), 0) << "the tool agrees with the choice";
    // The choice of 1 now disagrees with the tool's 3. It is stored, the effective value still
    // reads 3, and event 431 is queued once.
    Project->SetCullingMethod(1);
    EXPECT_EQ(Project->CullingMethod, 1);
    EXPECT_EQ(Project->GetCullingMethod(), 3) << "the tool decides what is in effect";
    EXPECT_EQ(CountOf("push 431"), 1);
}

TEST_F(ModesTest, SpecialDisplayModesToggleAndFlash)
{
    ClearViewportStatuses();
    // Choosing the mode that is already shown switches back to 0, while choosing another one
    // replaces it directly: 2 then 2 ends at 0, but 3 then 1 ends at 1. A change marks all four
    // viewports with status 2.
    Project->ToggleSpecialDisplayMode(2);
    EXPECT_EQ(Project->SpecialDisplayMode, 2);
    EXPECT_EQ(ViewportStatuses(), (std::vector<int>{2, 2, 2, 2}));
    Project->ToggleSpecialDisplayMode(2);
    EXPECT_EQ(Project->SpecialDisplayMode, 0);
    Project->ToggleSpecialDisplayMode(3);
    Project->ToggleSpecialDisplayMode(1);
    EXPECT_EQ(Project->SpecialDisplayMode, 1) << "another mode replaces the stored one";

    // The mode is brought to 0 and the statuses are cleared first, so that the next call is a true
    // repeat. It must leave the viewports at 0, whereas the change to 3 marks them all.
    Project->SetSpecialDisplayMode(0);
    ClearViewportStatuses();
    Project->SetSpecialDisplayMode(0);
    EXPECT_EQ(ViewportStatuses(), (std::vector<int>{0, 0, 0, 0})) << "no change, no refresh";
    Project->SetSpecialDisplayMode(3);
    EXPECT_EQ(ViewportStatuses(), (std::vector<int>{2, 2, 2, 2}));

    EXPECT_EQ(Project->GetSpecialDisplayMode(), 3);
    // The flash overrides the answer of GetSpecialDisplayMode without touching the stored mode: 3
    // stays stored while 1 is returned. SelectingFlag has the same effect further down.
    Project->SetFlashSelection();
    EXPECT_TRUE(Project->DoFlashSelection());
    EXPECT_EQ(Project->GetSpecialDisplayMode(), 1) << "a flashed selection is shown highlighted";
    Project->ClearFlashSelection();
    Project->ClearFlashSelection();
    EXPECT_EQ(CountOf("push 146"), 1) << "only clearing a set flash redisplays";
    Project->SelectingFlag = true;
    EXPECT_EQ(Project->GetSpecialDisplayMode(), 1);
    Project->SelectingFlag = false;

    // With mode 1 stored, a flash would change nothing on screen, so the request is not taken up
    // at all.
    Project->SpecialDisplayMode = 1;
    Project->SetFlashSelection();
    EXPECT_FALSE(Project->DoFlashSelection()) << "the highlight is already shown";
}

TEST_F(ModesTest, ToolFocusNeedsATool)
{
    // Focus depends on a current tool as well. The same question is answered with false here and
    // with true once a tool is assigned, without a second call to GiveToolFocus. Clearing the
    // focus also informs the tool, which logs it by name.
    Project->GiveToolFocus();
    EXPECT_FALSE(Project->DoesToolHaveFocus());
    App->currentTool = MakeTool<TKSN_Brush>("Brush", nullptr);
    EXPECT_TRUE(Project->DoesToolHaveFocus());
    Project->ClearToolFocus();
    EXPECT_FALSE(Project->DoesToolHaveFocus());
    EXPECT_EQ(CountOf("clear focus Brush"), 1);
}

TEST_F(ModesTest, ChangeToolActivatesRemembersAndRefreshes)
{
    auto* navigator = MakeTool<TKSN_Navigator>("Navigate", App->navigationTools);
    auto* chisel = MakeTool<TKSN_Chisel>("Chisel", App->deformationTools);
    auto* sculpt = MakeTool<TKSN_SculptBrush>("Sculpt", App->sculptTools);
    TKSN_Mesh* mesh = MakeObject("Head")->Mesh.get();

    // With no tool before it, the chisel leaves previousTool null. Its place in the list, 0, goes
    // into reservedValue, which SetMode later uses to find the tool again. The log fixes the
    // order: the tool is activated and its culling asked for before the refresh events are queued.
    Project->ChangeTool(mesh, App->deformationTools, chisel);
    EXPECT_EQ(App->currentTool, chisel);
    EXPECT_EQ(App->previousTool, nullptr);
    EXPECT_EQ(App->deformationTools->reservedValue, 0) << "the list remembers the tool's place";
    EXPECT_EQ(Log, (std::vector<std::string>{"activate Chisel", "culling Chisel", "push 313", "push 11", "push 430",
                                             "push 431"}));

    // Leaving the chisel for the navigator records it both as the previous and as the last
    // non-navigation tool. Leaving the navigator updates the previous tool alone, so the way back
    // to the chisel is kept.
    Project->ChangeTool(mesh, App->navigationTools, navigator);
    EXPECT_EQ(App->previousTool, chisel);
    EXPECT_EQ(App->lastNonNavigationTool, chisel);
    Project->ChangeTool(mesh, App->sculptTools, sculpt);
    EXPECT_EQ(App->previousTool, navigator);
    EXPECT_EQ(App->lastNonNavigationTool, chisel) << "a navigator is never remembered as the last tool";
    EXPECT_EQ(Project->GetMode(), 5);

    Log.clear();
    // The flag is set to show that choosing the current tool again leaves it alone. A mode change
    // through SetMode does clear this bit.
    App->stateFlags = 0x10;
    Project->ChangeTool(mesh, App->sculptTools, sculpt);
    EXPECT_EQ(Log, (std::vector<std::string>{"culling Sculpt", "push 313", "push 11", "push 430", "push 431"}))
        << "the same tool: nothing is activated, the refreshes still come";
    EXPECT_EQ(App->stateFlags, 0x10u);

    // The sculpt brush is current already but does not belong to this list. The search for its
    // place fails, and the list's remembered index becomes -1.
    Project->ChangeTool(mesh, App->transformationTools, static_cast<TKSN_Tool*>(sculpt));
    EXPECT_EQ(App->transformationTools->reservedValue, -1) << "a tool that is not in the list";
}

TEST_F(ModesTest, PaintingToolsComingOrGoingResetTheMotionAndBrushesSetUpTheOverlay)
{
    auto* chisel = MakeTool<TKSN_Chisel>("Chisel", App->deformationTools);
    auto* paint = MakeTool<TKSN_PaintBrush>("Paint", App->paintTools);
    auto* paint2 = MakeTool<TKSN_PaintBrush>("Paint 2", App->paintTools);
    auto* select = MakeTool<TKSN_SelectionBrush>("Select", App->selectionTools);
    TKSN_Mesh* mesh = MakeObject("Head")->Mesh.get();
    struct Case {
        const char* why;
        TKSN_Tool* from;
        TKSN_Tool* to;
        TKSN_ToolList* list;
        bool paintingChanges;   // the motion stops and every viewport redraws
        bool brush;             // the footprint is rebuilt for the new brush's size
    };
    // All brushes get the size 0.25, while the loop resets the stored footprint size to -1. A
    // footprint that was rebuilt can thus be told from one that was left alone.
    select->SetSize(0.25f);
    paint->SetSize(0.25f);
    paint2->SetSize(0.25f);
    const Case cases[] = {
        {"into painting", chisel, paint, App->paintTools, true, true},
        {"out of painting", paint, chisel, App->deformationTools, true, false},
        {"from no tool into painting", nullptr, paint, App->paintTools, true, true},
        {"from painting to no tool", paint, nullptr, App->paintTools, true, false},
        {"painting to painting", paint, paint2, App->paintTools, false, true},
        {"to a brush that does not paint", chisel, select, App->selectionTools, false, true},
        {"neither paints nor brushes", nullptr, chisel, App->deformationTools, false, false},
    };
    // The state is set up afresh for each case, since the previous one has changed it. Motion and
    // viewports react when exactly one of the two tools paints, so going from one paint brush to
    // another keeps the motion running. The footprint depends on the new tool alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        App->currentTool = c.from;
        Project->InteractiveMotion = true;
        Project->BrushShapeValid = false;
        Project->BrushShapeSize = -1.0f;
        ClearViewportStatuses();
        Project->ChangeTool(mesh, c.list, c.to);
        EXPECT_EQ(App->currentTool, c.to);
        EXPECT_EQ(Project->InteractiveMotion, !c.paintingChanges);
        const int status = c.paintingChanges ? 2 : 0;
        EXPECT_EQ(ViewportStatuses(), (std::vector<int>{status, status, status, status}));
        EXPECT_EQ(Project->BrushShapeValid, c.brush);
        EXPECT_FLOAT_EQ(Project->BrushShapeSize, c.brush ? 0.25f : -1.0f);
    }
}

TEST_F(ModesTest, FinishedNavigatingCancelsCullingAndRefreshesTheCurrentViewport)
{
    App->vertexCullingValid = true;
    Project->AffectedObjectsStencilValid = true;
    // Both values of the argument are tried, because starting to navigate must leave culling and
    // stencil valid in either case. They are invalidated once navigation has finished.
    for (bool autoDepth : {false, true}) Project->OnBeforeNavigating(autoDepth);
    EXPECT_TRUE(App->vertexCullingValid) << "navigation has not moved anything yet";
    EXPECT_TRUE(Project->AffectedObjectsStencilValid);

    Project->OnFinishedNavigating(false);
    EXPECT_FALSE(App->vertexCullingValid);
    EXPECT_FALSE(Project->AffectedObjectsStencilValid);

    // Without a current viewport only the culling goes.
    App->vertexCullingValid = true;
    // Both flags are raised again because the call above cleared them. Slot 0 is emptied to leave
    // the project without a current viewport, and it is refilled before the checks so that the
    // fixture gets its viewport back.
    Project->AffectedObjectsStencilValid = true;
    TKSN_Viewport* main = App->viewports[0];
    App->viewports[0] = nullptr;
    Project->OnFinishedNavigating(true);
    App->viewports[0] = main;
    EXPECT_FALSE(App->vertexCullingValid);
    EXPECT_TRUE(Project->AffectedObjectsStencilValid);
}

// The meter needs textures, so these cases run in a real context.
class ModesGLTest : public TWithTestGLWindow<ModesTest> {};

TEST_F(ModesGLTest, OpenGLMeterCountsEveryBindingsTexture)
{
    // The bindings refer to a source by its id and do not hold it, so this vector keeps the
    // sources alive until the meter has looked them up.
    std::vector<std::unique_ptr<TQORMaterialMapSource>> sources;
    auto source = [&](bool uploaded) {
        sources.push_back(std::make_unique<TQORMaterialMapSource>());
        float grey[3] = {0.5f, 0.5f, 0.5f};
        sources.back()->Initialize(8, 8, grey);
        // A source that skips this call has its pixels but no GL texture. The meter must pass over
        // such a source, as it does over a binding without any source.
        if (uploaded) sources.back()->MakeGLTexture(8, 8);
        return sources.back().get();
    };
    auto bind = [](TKSN_Mesh* mesh, TQORMaterialMapSource* to) {
        auto* binding = new TQORMaterialMap();
        if (to) binding->SetMapSource(to->GetID());
        mesh->MaterialMaps->Add(binding);
    };

    EXPECT_EQ(Project->GetOpenGLMeterValue(), 1.0f) << "no maps: nothing is missing";
    EXPECT_EQ(OpenGLMeterMapCount, 0);

    // Head: two uploaded maps, one not uploaded, one binding without a source.
    // Body: one uploaded map, bound twice (each binding counts).
    TKSN_Mesh* head = MakeObject("Head")->Mesh.get();
    TKSN_Mesh* body = MakeObject("Body")->Mesh.get();
    bind(head, source(true));
    bind(head, source(false));
    bind(head, nullptr);
    bind(head, source(true));
    TQORMaterialMapSource* shared = source(true);
    bind(body, shared);
    bind(body, shared);
    ASSERT_NE(shared->GetGLTexure(), 0u);

    // Head contributes its two uploaded maps and Body its shared map twice, which makes 4; the map
    // that was not uploaded and the empty binding are left out. The returned value is also stored
    // in the global OpenGLMeterValue.
    const float value = Project->GetOpenGLMeterValue();
    EXPECT_EQ(OpenGLMeterMapCount, 4);
    EXPECT_EQ(OpenGLMeterValue, value);
    // Mesa keeps every texture resident.
    EXPECT_EQ(value, 1.0f);
}

TEST_F(ModesTest, ChangeToolByIndexChecksTheIndexFirst)
{
    std::vector<std::string> panel;
    // The print callback is a lambda without captures, so it reaches the local list through this
    // static pointer. The callback is removed at the end of the test, because the list it writes
    // to ends with the test.
    static std::vector<std::string>* panelTexts = nullptr;
    panelTexts = &panel;
    OS.AssignOnPrintMessage([](char* text) { panelTexts->push_back(text); });

    auto* first = MakeTool<TKSN_Deformer>("Move", App->deformationTools);
    // The null entry takes up an index like a tool does: Move is 0, the separator 1 and Bulge 2.
    // An index passed to ChangeTool counts separators too.
    App->AddToolToList(nullptr, App->deformationTools);
    auto* second = MakeTool<TKSN_Deformer>("Bulge", App->deformationTools);
    App->deformationTools->reservedValue = 2;

    // The valid indices are 0 to 2, so 3 is the first one out of range. The call fails and resets
    // the remembered place from 2 to -1, but no tool is activated and no event is queued.
    EXPECT_FALSE(Project->ChangeTool(nullptr, App->deformationTools, 3));
    EXPECT_EQ(App->deformationTools->reservedValue, -1);
    EXPECT_TRUE(Log.empty()) << "nothing else changes";
    EXPECT_FALSE(Project->ChangeTool(nullptr, App->deformationTools, 1)) << "a separator";
    EXPECT_EQ(App->currentTool, nullptr);

    EXPECT_TRUE(Project->ChangeTool(nullptr, App->deformationTools, 2));
    EXPECT_EQ(App->currentTool, second);
    EXPECT_EQ(App->deformationTools->reservedValue, 2);
    EXPECT_EQ(CountOf("push 11"), 0) << "this form does not show the tool tab";
    EXPECT_EQ(CountOf("push 430"), 1);
    ASSERT_FALSE(panel.empty());
    EXPECT_EQ(panel.back(), "Using the \"Bulge\" tool.");

    // The change back shows the order on a real switch: the old tool is deactivated before the new
    // one is activated.
    EXPECT_TRUE(Project->ChangeTool(nullptr, App->deformationTools, 0));
    EXPECT_EQ(App->currentTool, first);
    EXPECT_LT(IndexOf("deactivate Bulge"), IndexOf("activate Move"));
    OS.AssignOnPrintMessage(nullptr);
}

// A press under way in a viewport is ended while the old tool is still
// current, so that it finishes its own stroke; keeping the tool goes on
// with the press.
TEST_F(ModesTest, APressUnderWayEndsBeforeTheOldToolIsDeactivated)
{
    // The hook writes to the same log as the tools do, so its position relative to their
    // deactivation can be compared.
    TKSN_Project::EndViewportPressHook = [] { Log.push_back("end press"); };
    auto* move = MakeTool<TKSN_Deformer>("Move", App->deformationTools);
    auto* bulge = MakeTool<TKSN_Deformer>("Bulge", App->deformationTools);
    Project->ChangeTool(nullptr, App->deformationTools, move);

    Log.clear();
    Project->ChangeTool(nullptr, App->deformationTools, bulge);
    EXPECT_EQ(CountOf("end press"), 1);
    EXPECT_LT(IndexOf("end press"), IndexOf("deactivate Move"));

    Log.clear();
    EXPECT_TRUE(Project->ChangeTool(nullptr, App->deformationTools, 0));
    EXPECT_EQ(CountOf("end press"), 1) << "the form by list index too";
    EXPECT_LT(IndexOf("end press"), IndexOf("deactivate Bulge"));

    Log.clear();
    // Move is current already, so both forms of ChangeTool, by pointer and by index 0, must leave
    // the press alone.
    Project->ChangeTool(nullptr, App->deformationTools, move);
    EXPECT_TRUE(Project->ChangeTool(nullptr, App->deformationTools, 0));
    EXPECT_EQ(CountOf("end press"), 0) << "the same tool: the press goes on";
    // The hook is a static member and would otherwise stay set for the tests that follow.
    TKSN_Project::EndViewportPressHook = nullptr;
}

TEST_F(ModesTest, SetModeTakesTheRememberedToolWithoutActivatingIt)
{
    MakeTool<TKSN_SculptBrush>("Sculpt", App->sculptTools);
    auto* smooth = MakeTool<TKSN_SculptBrush>("Smooth", App->sculptTools);
    auto* select = MakeTool<TKSN_SelectionBrush>("Select", App->selectionTools);
    // The remembered places decide which tool a mode brings: 1 leads to Smooth, while 7 lies
    // outside a list of one tool and tests the fallback.
    App->sculptTools->reservedValue = 1;
    App->selectionTools->reservedValue = 7;

    // Of the four bits set, the mode change clears 0x1, 0x10 and 0x40 and keeps 0x2. Smooth
    // becomes current without being activated, unlike with ChangeTool.
    App->stateFlags = 0x1 | 0x2 | 0x10 | 0x40;
    Project->SetMode(5, false);
    EXPECT_EQ(App->currentTool, smooth);
    EXPECT_EQ(App->stateFlags, 0x2u) << "a mode change re-arms the mode warnings";
    EXPECT_EQ(CountOf("activate Smooth"), 0);
    EXPECT_EQ(CountOf("push 432"), 1);

    App->currentTool = nullptr;
    Project->SetMode(0, false);
    EXPECT_EQ(App->currentTool, select) << "a stale index falls back to the first tool";
    EXPECT_EQ(App->selectionTools->reservedValue, -1);
}

// The tool a mode change takes brings its culling at once: the tool panel,
// rebuilt by the queued refresh, shows that culling, and does not wait for
// the next idle pass to be rebuilt again.
TEST_F(ModesTest, SetModeBringsTheCullingOfTheToolItTakes)
{
    // The two tools ask for cullings 3 and 2, and the effective value starts at 2. Each mode
    // change below therefore really changes the culling and must queue event 431 exactly once.
    MakeTool<TKSN_SculptBrush>("Per vertex", App->sculptTools, 0, 3);
    MakeTool<TKSN_SelectionBrush>("Smart", App->selectionTools, 0, 2);
    ASSERT_EQ(Project->GetCullingMethod(), 2);
    Project->SetMode(5, false);
    EXPECT_EQ(Project->GetCullingMethod(), 3);
    EXPECT_EQ(CountOf("push 431"), 1);

    Log.clear();
    App->currentTool = nullptr;
    Project->SetMode(0, false);
    EXPECT_EQ(Project->GetCullingMethod(), 2);
    EXPECT_EQ(CountOf("push 431"), 1);
}

TEST_F(ModesTest, SetModePaintingWhilePaintingStopsAtOnce)
{
    TKSN_Object* object = MakeObject("Head");
    Project->SetCurrentObject(object);
    App->currentTool = MakeTool<TKSN_PaintBrush>("Paint", App->paintTools);
    // Statuses and log are cleared after the set-up, so that whatever is found below comes from
    // SetMode. Mode 3 already holds through the paint brush, and the call must return without an
    // event or a redraw.
    ClearViewportStatuses();
    Log.clear();
    Project->SetMode(3, false);
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(ViewportStatuses(), (std::vector<int>{0, 0, 0, 0}));
}

} // namespace
