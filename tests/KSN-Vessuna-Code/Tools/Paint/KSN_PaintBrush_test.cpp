// The paint-brush base and the touch-up brush with its kinds, on a real
// project: the Type lists through the list protocol with real events and the
// event queue, the panels each kind builds, the blend-type, tiling, image
// and culling answers.
#include "KSN_ProjectEditTestSupport.h"
#include "KsnTestWx.h"

#include "KSN_BlendTypes.h"
#include "KSN_Parameter.h"
#include "KSN_ToolKinds.h"
#include "QORLanguage.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ksn_edit_test;

// The toolkit's base, once for the run: the application object takes its folders from it.
[[maybe_unused]] const auto* const Registered = KsnRegisterWxBase({"KSN_Tools_Paint_tests"});

// Fixture for tests that drive real brush tools through their panels, list callbacks and mouse
// handler. The tools share process-wide state (held keys, the erase flag, paint values), so a test
// that changes a value the fixture does not reset has to put it back itself.
class PaintBrushTest : public ProjectEditFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because tools need the application object when they are
        // constructed; the last test in this file shows the program ending without it.
        ProjectEditFixture::SetUp();
        EraseMaskBeforeUse = false;
        OS.SetAltHeld(false);
        OS.SetShiftHeld(false);
    }
    void TearDown() override
    {
        OS.SetAltHeld(false);
        OS.SetShiftHeld(false);
        EraseMaskBeforeUse = false;
        // The tools are destroyed before the base tear-down, so their destructors run while the
        // fixture's project and application are still in place.
        Made.clear();
        ProjectEditFixture::TearDown();
    }
    template <class T>
    T* Make()
    {
        // The raw pointer stays usable for the whole test body, because Made holds the tool until
        // TearDown clears it.
        auto* tool = new T;
        Made.emplace_back(tool);
        return tool;
    }
    // The tool's panel as start-up and the tool window build it.
    static void Build(TKSN_Tool* tool)
    {
        // Clearing first lets a test build the same tool again after a type change without old
        // parameters staying in the panel. Pointers obtained from Named before a rebuild must be
        // fetched again afterwards.
        tool->ClearParameters();
        tool->UpdateAllParameters();
    }
    static std::vector<std::string> PanelNames(TKSN_Tool* tool)
    {
        std::vector<std::string> names;
        // Starts after the header parameters, so the expected lists in the tests name just what
        // the tool adds below them.
        for (int i = tool->HeaderParameterCount; i < tool->Parameters->Count(); ++i)
            names.push_back((*tool->Parameters)[i]->GetName());
        return names;
    }
    static TKSN_Parameter* Named(TKSN_Tool* tool, const std::string& name)
    {
        // Searches the whole panel, header included, and returns the first match. A null result
        // means the panel was built without that parameter, which several tests check for.
        for (TKSN_Parameter* p : *tool->Parameters)
            if (name == p->GetName()) return p;
        return nullptr;
    }
    // One list command through the parameter's own callback, as the panel sends it.
    struct TAnswer {
        // Handled is the callback's return value; the other fields are read back from the event.
        // Which of them means something depends on the command: Count after KSN_LIST_COUNT, Index
        // after KSN_LIST_CURRENT, Text after a name or hint request.
        bool Handled;
        std::string Text;
        int Index, Count;
    };
    static TAnswer Ask(TKSN_Parameter* list, int command, int index = 0)
    {
        TQOREvent event(nullptr, 0, command);
        event.SetOwner(list);
        event.SetIndex(index);
        // The list parameter carries its callback as a plain data pointer, so it is cast back to
        // the function type before the call. Going through the parameter also tests that the panel
        // was wired to the right function.
        const auto callback = reinterpret_cast<TKSN_ParameterCallback>(list->GetData());
        const bool handled = callback(&event);
        const char* text = event.GetStringParameter(0);
        // A null text becomes an empty string, since std::string must not be built from null. A
        // test therefore cannot tell a missing text from an empty one.
        return {handled, text ? text : "", event.GetIndex(), event.intParameters[0]};
    }
    static std::vector<std::string> ListNames(TKSN_Parameter* list)
    {
        std::vector<std::string> names;
        const int count = Ask(list, KSN_LIST_COUNT).Count;
        for (int i = 0; i < count; ++i) names.push_back(Ask(list, KSN_LIST_ITEM_NAME, i).Text);
        return names;
    }
    // A press in no viewport, with Alt as given, and its release.
    static void Press(TKSN_Tool* tool, bool alt)
    {
        // Alt is held through both press (0) and release (1), then let go. Callers read the blend
        // type after this returns, so what they see is the choice made at the press and kept
        // beyond the release.
        OS.SetAltHeld(alt);
        tool->OnMouse(nullptr, nullptr, 0, 0, 0.0f, 0.0f);
        tool->OnMouse(nullptr, nullptr, 0, 1, 0.0f, 0.0f);
        OS.SetAltHeld(false);
    }

    // Owns the tools through their base class, so one list can hold brushes and other tools alike.
    std::vector<std::unique_ptr<TKSN_Tool>> Made;
};

// The list index counts from the brush's lowest type. The retouch range is 2 to 4, so index 0 is
// Blur (2) and index 1 is Smudge (3).
TEST_F(PaintBrushTest, RetouchListOffersBlurSmudgePixelBlurAndChoosingSmudgeRebuildsWithoutSpacing)
{
    auto* retouch = Make<TKSN_RetouchBrush>();
    Build(retouch);
    TKSN_Parameter* type = Named(retouch, "Type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(ListNames(type), (std::vector<std::string>{"Blur", "Smudge", "Pixel Blur"}));
    EXPECT_EQ(Ask(type, KSN_LIST_ITEM_HINT, 0).Text, Lang.GetText(558));
    EXPECT_EQ(Ask(type, KSN_LIST_CURRENT).Index, 0);
    EXPECT_NE(Named(retouch, "Spacing"), nullptr);
    EXPECT_FLOAT_EQ(retouch->GetStepPercent(), PaintBrushStepPercent);

    // Set to true beforehand so that the later false can come only from the choice. The log is
    // emptied for the same reason: building the panel may not add to the two pushes expected
    // below.
    Project->BrushShapeValid = true;
    Log.clear();
    ASSERT_TRUE(Ask(type, KSN_LIST_CHOOSE, 1).Handled);
    EXPECT_EQ(retouch->GetTrueBlendType(), KSN_BLEND_SMUDGE);
    EXPECT_FALSE(Project->BrushShapeValid) << "the overlay is invalidated";
    // Compares the whole log, so both the order of the two pushed events and the absence of
    // further ones are checked.
    EXPECT_EQ(Log, (std::vector<std::string>{"push 431", "push 299"}));
    EXPECT_EQ(Ask(type, KSN_LIST_CURRENT).Index, 1);

    // The test rebuilds the panel itself here; the Spacing parameter disappears because the stored
    // type is now a smudge, and the step no longer follows the shared paint-brush value.
    Build(retouch);
    EXPECT_EQ(Named(retouch, "Spacing"), nullptr);
    EXPECT_EQ(retouch->GetSpacingParameter(), nullptr);
    EXPECT_FLOAT_EQ(retouch->GetStepPercent(), 0.01f) << "a smudge keeps its own fine spacing";
}

TEST_F(PaintBrushTest, EachKindBuildsItsPanel)
{
    // StoredType is what SetBlendType receives and ReportedType what GetBlendType answers once the
    // panel is built. They differ for brushes with a fixed type: the eraser given 30 still reports
    // 34.
    struct TCase {
        const char* Why;
        TKSN_TouchupBrush* Brush;
        int StoredType;
        std::vector<std::string> Panel;
        int ReportedType;
    };
    auto* etc = Make<TKSN_TouchupEtcBrush>();
    auto* eraser = Make<TKSN_EraserBrush>();
    auto* colour = Make<TKSN_ColorBrush>();
    auto* clone = Make<TKSN_CloneBrush>();
    auto* correction = Make<TKSN_ColorCorrectionBrush>();
    auto* light = Make<TKSN_LightAdjustBrush>();
    const std::vector<std::string> base = {"Type", "Size", "Strength", "Hardness", "Spacing", "Density"};
    const std::vector<std::string> plain = {"Size", "Strength", "Hardness", "Spacing", "Density"};
    // Takes the list by value, so base and plain stay unchanged for the other rows. The additions
    // go at the end because panels are compared in order.
    auto with = [](std::vector<std::string> v, std::initializer_list<const char*> more) {
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    // Several rows reuse one brush, so they also check that a rebuild follows the new type: the
    // etc. brush gains two parameters going from 29 to 30. The colour brush given 9 reports 0
    // after its build, whereas in the Alt test below, where no panel is built, a press leaves 9 in
    // force.
    const TCase cases[] = {
        {"etc., noise", etc, 28, base, 28},
        {"etc., despeckle", etc, 29, base, 29},
        {"etc., edge enhance", etc, 30, with(base, {"Edge Thickness", "Resolution"}), 30},
        {"etc., emboss", etc, 31, with(base, {"Edge Thickness", "Resolution"}), 31},
        {"eraser", eraser, 34, plain, 34},
        {"eraser after another type was stored", eraser, 30, plain, 34},
        {"colour brush after another type was stored", colour, 9, plain, 0},
        {"clone", clone, 33, with(plain, {"Resolution"}), 33},
        {"colour correction", correction, 7, with(base, {"Low Saturation Cutoff"}), 7},
        {"light adjust", light, 21, base, 21},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        // The type has to be stored before the build, because the build reads it to decide which
        // parameters the panel gets.
        c.Brush->SetBlendType(c.StoredType);
        Build(c.Brush);
        EXPECT_EQ(PanelNames(c.Brush), c.Panel);
        EXPECT_EQ(c.Brush->GetBlendType(), c.ReportedType);
        EXPECT_EQ(c.Brush->GetStrengthParameter()->GetHint(), std::string(Lang.GetText(435)));
        // The range is checked just for rows that have the parameter; whether it should be there
        // at all is settled by the panel comparison above.
        if (TKSN_Parameter* thickness = Named(c.Brush, "Edge Thickness")) {
            EXPECT_FLOAT_EQ(thickness->GetFloatMin(), 0.01f);
            EXPECT_FLOAT_EQ(thickness->GetFloatMax(), 0.2f);
        }
        if (TKSN_Parameter* resolution = Named(c.Brush, "Resolution")) {
            EXPECT_FLOAT_EQ(resolution->GetFloatMin(), 1.0f);
            EXPECT_FLOAT_EQ(resolution->GetFloatMax(), 10.0f);
        }
    }
    // The correction brush was last built in its own row with type 7, so the parameter still
    // exists here and the lookup cannot return null.
    EXPECT_TRUE(Named(correction, "Low Saturation Cutoff")->InvalidateOverlayOnChange);
}

// Names and the current index are both derived from the brush's type range, with the index being
// the type minus the lowest type. For the light brush, 19 to 22 gives four entries.
TEST_F(PaintBrushTest, TypeListsNameTheirRangeAndShowTheStoredType)
{
    auto* light = Make<TKSN_LightAdjustBrush>();
    auto* correction = Make<TKSN_ColorCorrectionBrush>();
    Build(light);
    Build(correction);
    TKSN_Parameter* lightList = Named(light, "Type");
    EXPECT_EQ(ListNames(lightList), (std::vector<std::string>{"Lightness Up-Down", "Lightness To Target",
                                                               "Dodge-Burn", "Contrast Up-Down"}));
    EXPECT_EQ(ListNames(Named(correction, "Type")),
              (std::vector<std::string>{"Colorize", "Multiply", "RGB Up-Down", "Saturation Up-Down", "Hue Up-Down",
                                        "Saturation To Target", "Hue To Target"}));
    // Dodge-Burn chosen, then a press with Alt: the stroke burns, the list still shows Dodge-Burn.
    ASSERT_TRUE(Ask(lightList, KSN_LIST_CHOOSE, 2).Handled);
    // Index 2 stored type 19 + 2 = 21. Alt swaps in its partner 25 for the stroke, while the list
    // works from the stored type and still answers 21 - 19 = 2.
    Press(light, true);
    EXPECT_EQ(light->GetBlendType(), 25);
    EXPECT_EQ(Ask(lightList, KSN_LIST_CURRENT).Index, 2);

    // A range reaching past the table lists "ERROR" with an empty hint; choosing it still stores.
    light->MaxBlendType = 38;
    // The wider range takes effect on a rebuild here, which replaces the parameters, so the list
    // pointer is looked up again.
    Build(light);
    lightList = Named(light, "Type");
    // Types 19 to 38 inclusive make 38 - 19 + 1 = 20 entries.
    EXPECT_EQ(Ask(lightList, KSN_LIST_COUNT).Count, 20);
    // Index 17 is type 36, the last one with a name, and its hint repeats that name. Indices 18
    // and 19 are types 37 and 38, which have neither.
    for (int index : {17, 18, 19}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(Ask(lightList, KSN_LIST_ITEM_NAME, index).Text, index == 17 ? "RGBLevels" : "ERROR");
        EXPECT_EQ(Ask(lightList, KSN_LIST_ITEM_HINT, index).Text, index == 17 ? "RGBLevels" : "");
    }
    // Index 5 is type 24, the Alt partner of 19. It does not show in the brush's normal list
    // because that stops at 22.
    EXPECT_EQ(Ask(lightList, KSN_LIST_ITEM_NAME, 5).Text, "Darken");
    EXPECT_EQ(Ask(lightList, KSN_LIST_ITEM_NAME, 4).Text, "ERROR") << "type 23 has no name";
    ASSERT_TRUE(Ask(lightList, KSN_LIST_CHOOSE, 19).Handled);
    EXPECT_EQ(light->GetTrueBlendType(), 38);
}

// The list function gets just an event, so it has to reach the brush from the owner's ID through a
// parameter and its tool. Where that path breaks, or the command is unknown, it must return false,
// leave the type alone and push nothing.
TEST_F(PaintBrushTest, AListEventThatLeadsToNoTouchupBrushChangesNothing)
{
    auto* retouch = Make<TKSN_RetouchBrush>();
    Build(retouch);
    TKSN_Parameter* type = Named(retouch, "Type");
    // A parameter of another tool, keyed to the touch-up list function.
    auto* tile = Make<TKSN_TileSetupTool>();
    // This parameter has a valid owner tool of the wrong kind, which tests the check on the tool
    // rather than on the ID.
    auto* foreign = new TKSN_Parameter(tile, "Type", KSN_PARAM_LIST,
                                       reinterpret_cast<void*>(&TKSN_TouchupBrush::BlendType_ListFunc), -1);
    tile->Parameters->Add(foreign);
    auto* orphan = new TKSN_Parameter(nullptr, "Type", KSN_PARAM_LIST,
                                      reinterpret_cast<void*>(&TKSN_TouchupBrush::BlendType_ListFunc), -1);
    // The orphan joins no tool's parameter list, so the test holds it and deletes it at the end.
    std::unique_ptr<TKSN_Parameter> orphanOwner(orphan);
    Log.clear();
    struct TCase {
        const char* Why;
        uint32_t Owner;
        int Command;
    } const cases[] = {
        {"a parameter of the tile tool", foreign->GetID(), KSN_LIST_CHOOSE},
        {"a parameter without a tool", orphan->GetID(), KSN_LIST_CHOOSE},
        {"no owner", 0, KSN_LIST_CHOOSE},
        {"an owner that is a tool, not a parameter", retouch->GetID(), KSN_LIST_CHOOSE},
        {"an ID nothing has", 0x7FFFFFF0u, KSN_LIST_CHOOSE},
        {"a command past the protocol", type->GetID(), 5},
        {"a command before it", type->GetID(), -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        // Calls the function directly instead of using Ask, which takes its owner from a parameter
        // and so could not send ID 0, a tool's ID or an unused one.
        TQOREvent event(nullptr, c.Owner, c.Command);
        // Index 1 would be Smudge on the retouch brush, so a choice wrongly accepted would show as
        // a change from Blur.
        event.SetIndex(1);
        EXPECT_FALSE(TKSN_TouchupBrush::BlendType_ListFunc(&event));
        EXPECT_EQ(retouch->GetTrueBlendType(), KSN_BLEND_BLUR);
        EXPECT_TRUE(Log.empty());
    }
}

TEST_F(PaintBrushTest, AltAtThePressPaintsTheDownPartnerWhileTheListKeepsTheStoredType)
{
    auto* brush = Make<TKSN_ColorBrush>();
    // The first six types have a partner: 9 paints as 15 with Alt. The last four have none and
    // stay as they are; 15, itself a partner, is not turned back into 9.
    const int partners[][2] = {{9, 15}, {10, 16}, {11, 17}, {19, 24}, {21, 25}, {22, 26},
                               {12, 12}, {0, 0},   {15, 15}, {36, 36}};
    for (const auto& p : partners) {
        SCOPED_TRACE(p[0]);
        brush->SetBlendType(p[0]);
        Press(brush, true);
        EXPECT_EQ(brush->GetBlendType(), p[1]);
        EXPECT_EQ(brush->GetTrueBlendType(), p[0]);
        // The swap lasts until the next press, so this second press without Alt is what brings the
        // stored type back.
        Press(brush, false);
        EXPECT_EQ(brush->GetBlendType(), p[0]) << "the next press without Alt";
    }
}

// Alt+Shift is sampled in BeforeUse and the result is shared: calling it on the light brush makes
// the others report erase as well. The stored type is untouched, so each brush can return to it.
TEST_F(PaintBrushTest, AltShiftAtBeforeUseMakesEveryPaintBrushErase)
{
    auto* colour = Make<TKSN_ColorBrush>();
    auto* light = Make<TKSN_LightAdjustBrush>();
    auto* picker = Make<TKSN_ColorGrabberBrush>();
    OS.SetAltHeld(true);
    OS.SetShiftHeld(true);
    light->BeforeUse();
    // The keys are let go before the checks, which shows that the erase state was recorded in
    // BeforeUse and is not read from the keyboard on each question.
    OS.SetAltHeld(false);
    OS.SetShiftHeld(false);
    for (TKSN_PaintBrush* brush : {static_cast<TKSN_PaintBrush*>(colour), static_cast<TKSN_PaintBrush*>(light),
                                   static_cast<TKSN_PaintBrush*>(picker)}) {
        SCOPED_TRACE(brush->GetName());
        EXPECT_EQ(brush->GetBlendType(), KSN_BLEND_ERASE);
        EXPECT_NE(brush->GetTrueBlendType(), KSN_BLEND_ERASE);
    }
    struct TKeys {
        bool Alt, Shift, Erases;
    };
    // Erasing is still on from the first half, so the Alt-only row also proves that BeforeUse
    // switches it off. The colour brush sets the state and the light brush is asked, to check
    // again that it is shared.
    for (const TKeys& k : {TKeys{true, false, false}, TKeys{false, true, false}, TKeys{true, true, true},
                           TKeys{false, false, false}}) {
        SCOPED_TRACE(testing::Message() << "alt " << k.Alt << " shift " << k.Shift);
        OS.SetAltHeld(k.Alt);
        OS.SetShiftHeld(k.Shift);
        colour->BeforeUse();
        OS.SetAltHeld(false);
        OS.SetShiftHeld(false);
        EXPECT_EQ(light->GetBlendType() == KSN_BLEND_ERASE, k.Erases);
    }
}

TEST_F(PaintBrushTest, TilingAndImageAnswersByBlendType)
{
    auto* brush = Make<TKSN_ColorBrush>();
    auto* eraser = Make<TKSN_EraserBrush>();
    // The two columns say what the type permits. The brush's answer also needs the project's
    // setting: type 4 tiles when tiling is on but refuses an image even when one is loaded.
    struct TCase {
        int Type;
        bool Tiles, UsesImage;
    } const cases[] = {
        {0, true, true},   {2, false, false}, {3, false, false}, {4, true, false},   {7, true, true},
        {30, false, false}, {31, false, false}, {33, false, false}, {34, true, false}, {35, true, true},
        {36, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Type);
        brush->SetBlendType(c.Type);
        for (bool tiling : {false, true})
            for (bool image : {false, true}) {
                SCOPED_TRACE(testing::Message() << "tiling " << tiling << " image " << image);
                Project->TileBrushTexture = tiling;
                Project->BrushImageLoaded = image;
                EXPECT_EQ(brush->UseBrushTiling(), tiling && c.Tiles);
                EXPECT_EQ(brush->UseBrushImage(), image && c.UsesImage);
                // The eraser is given the same type, including those such as 0 and 35 that accept
                // an image, to show that its refusal does not depend on the stored type.
                eraser->SetBlendType(c.Type);
                EXPECT_FALSE(eraser->UseBrushImage()) << "the eraser never stamps an image";
            }
    }
    // The loops end with the flag set although this test loaded no image, so it is cleared before
    // the project is torn down.
    Project->BrushImageLoaded = false;
}

TEST_F(PaintBrushTest, CullingFollowsTheTypeTheKindAndTheUsersSetting)
{
    TKSN_ToolProjectHooks saved = KSN_GetToolProjectHooks();
    // Static, so that the hook's lambda can read it without a capture; each row changes the
    // setting by assigning to it.
    static int setting = 0;
    // Starts as a copy of the installed hooks so that just the culling question is replaced. The
    // saved set goes back after the loop because the hooks outlive this test.
    TKSN_ToolProjectHooks hooks = saved;
    hooks.GetUserCullingMethod = [] { return setting; };
    KSN_SetToolProjectHooks(hooks);

    auto* retouch = Make<TKSN_RetouchBrush>();
    auto* colour = Make<TKSN_ColorBrush>();
    auto* projection = Make<TKSN_ProjectionBrush>();
    auto* picker = Make<TKSN_ColorGrabberBrush>();
    auto* grabber = Make<TKSN_TextureGrabberBrush>();
    // Effective is the method used after the brush has had its say on the user's Setting. Blur and
    // smudge raise 0 or 1 to 2, projection raises them to 3, and the two grabbers turn 2 into 3
    // but leave 1 alone. A setting of 4 is kept in the rows that use it.
    struct TCase {
        const char* Why;
        TKSN_PaintBrush* Brush;
        int Type, Setting, Effective;
        bool NoCulling;
    } const cases[] = {
        {"blur, none", retouch, 2, 0, 2, false},
        {"blur, per polygon", retouch, 2, 4, 4, false},
        {"smudge, backface", retouch, 3, 1, 2, false},
        {"colour, none", colour, 0, 0, 0, true},
        {"colour, smart", colour, 0, 2, 2, true},
        {"projection, none", projection, 0, 0, 3, false},
        {"projection, backface", projection, 0, 1, 3, false},
        {"projection, per polygon", projection, 0, 4, 4, false},
        {"colour picker, smart", picker, 0, 2, 3, true},
        {"texture grabber, smart", grabber, 0, 2, 3, true},
        {"colour picker, backface", picker, 0, 1, 1, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        c.Brush->SetBlendType(c.Type);
        setting = c.Setting;
        EXPECT_EQ(c.Brush->GetEffectiveCullingMethod(), c.Effective);
        EXPECT_EQ(c.Brush->CanUseNoCulling(), c.NoCulling);
        EXPECT_EQ(c.Brush->CanUseBackfaceCulling(), c.NoCulling);
    }
    KSN_SetToolProjectHooks(saved);

    // Back faces: blur and smudge cull them even on a double-sided object.
    TKSN_Object* object = MakeObject("Head");
    TKSN_Mesh* mesh = object->Mesh.get();
    // For type 0, back faces are culled when the method is not 0 and the object is single-sided.
    // Types 2 and 3 cull even with method 0 on a double-sided object. The same retouch brush is
    // used throughout, so the type makes the difference, not the kind of brush.
    struct TFaces {
        int Type;
        bool DoubleSided;
        int Method;
        bool Culls;
    } const faces[] = {
        {2, true, 0, true}, {3, true, 0, true}, {0, true, 1, false}, {0, false, 1, true}, {0, false, 0, false},
    };
    for (const TFaces& f : faces) {
        SCOPED_TRACE(testing::Message() << "type " << f.Type << " double " << f.DoubleSided << " method " << f.Method);
        retouch->SetBlendType(f.Type);
        object->RenderDoubleSided = f.DoubleSided;
        // Written straight into the project, so these checks do not depend on the user setting or
        // the hook above.
        Project->EffectiveCullingMethod = f.Method;
        EXPECT_EQ(retouch->DoBackfaceCulling(mesh), f.Culls);
    }
    // Methods 3 and 4 use per-vertex culling; 0, 1 and 2 do not.
    for (int method = 0; method <= 4; ++method) {
        Project->EffectiveCullingMethod = method;
        EXPECT_EQ(colour->DoPerVertexCulling(), method >= 3) << method;
    }
}

// Size, step and density live in shared variables: values set through the colour brush are read
// back through the etc. brush. The setters do not clamp.
TEST_F(PaintBrushTest, SharedValuesAreStoredUnchangedAndBoundByEveryPaintBrush)
{
    auto* colour = Make<TKSN_ColorBrush>();
    auto* etc = Make<TKSN_TouchupEtcBrush>();
    colour->SetSize(5.0f);
    colour->SetStepPercent(0.3f);
    colour->SetDensity(0.4f);
    EXPECT_FLOAT_EQ(PaintBrushSize, 5.0f) << "the ranges are the panel's";
    EXPECT_FLOAT_EQ(etc->GetSize(), 5.0f);
    EXPECT_FLOAT_EQ(etc->GetStepPercent(), 0.3f);
    EXPECT_FLOAT_EQ(etc->GetDensity(), 0.4f);
    // The addresses are compared, not the values, because a parameter bound to a copy would stop
    // following the other brushes.
    EXPECT_EQ(etc->GetStepPercentPtr(), &PaintBrushStepPercent);
    EXPECT_EQ(etc->GetDensityPtr(), &PaintBrushDensity);
    EXPECT_NE(etc->GetSizePtr(), &SelectionBrushSize);
    // These variables outlive the test, so the unusual values stored above are replaced before
    // another test can read them.
    PaintBrushSize = 0.1f;
    PaintBrushStepPercent = 0.2f;
    PaintBrushDensity = 1.0f;
}

// Losing focus must both clear the painting flag and empty the point list, so that no points of
// the broken-off stroke are left for the next one.
TEST_F(PaintBrushTest, LosingFocusEndsAPaintStrokeAndTheCursorIsOwnOnlyOverTheCurrentViewport)
{
    auto* colour = Make<TKSN_ColorBrush>();
    // The brush is listed and made current before the stroke is faked, and the assertion on
    // IsPainting confirms the starting state, without which the later checks would prove nothing.
    App->AddToolToList(colour, App->paintTools);
    App->currentTool = colour;
    Project->PaintingFlag = true;
    ASSERT_TRUE(Project->IsPainting());
    colour->Points->Add(new TKSN_Brush_Point(0.1f, 0.2f));
    colour->OnClearFocus();
    EXPECT_FALSE(Project->PaintingFlag);
    EXPECT_EQ(colour->Points->Count(), 0);

    Project->SetCurrentViewportIndex(1);
    for (int over : {-1, 0, 1, 2}) {
        App->mouseOverViewport = over;
        EXPECT_EQ(colour->DrawsOwnMouseCursor(), over == 1) << over;
    }
}

TEST_F(PaintBrushTest, KindsCarryTheirNamesIconsAndFlags)
{
    // Min and Max bound the Type list and need not contain the brush's own type: the eraser has 34
    // and the clone brush 33 against a range of 2 to 28. Neither builds a Type list.
    struct TCase {
        TKSN_PaintBrush* Brush;
        const char* Name;
        const char* Icon;
        int Type, Min, Max;
    } const cases[] = {
        {Make<TKSN_ColorBrush>(), "Paint Brush", "Paint", 0, 2, 28},
        {Make<TKSN_EraserBrush>(), "Paint Eraser", "Eraser", 34, 2, 28},
        {Make<TKSN_CloneBrush>(), "Clone Brush", "Clone", 33, 2, 28},
        {Make<TKSN_RetouchBrush>(), "Retouch Brush", "Retouch", 2, 2, 4},
        {Make<TKSN_ColorCorrectionBrush>(), "Color Adjustment Brush", "Retouch_ColorCorrect", 7, 7, 13},
        {Make<TKSN_LightAdjustBrush>(), "Light Adjustment Brush", "Retouch_LightAdjust", 19, 19, 22},
        {Make<TKSN_TouchupEtcBrush>(), "Touch-up Etc. Brush", "Retouch_Etc", 28, 28, 31},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_STREQ(c.Brush->GetName(), c.Name);
        EXPECT_STREQ(c.Brush->IconName, c.Icon);
        EXPECT_EQ(c.Brush->GetTrueBlendType(), c.Type);
        EXPECT_EQ(c.Brush->GetMinBlendType(), c.Min);
        EXPECT_EQ(c.Brush->GetMaxBlendType(), c.Max);
        // Compares pointers: the brushes refer to the application's colours in place, so a colour
        // change there reaches them without a copy.
        EXPECT_EQ(c.Brush->PrimaryColor, App->paintColor);
        EXPECT_EQ(c.Brush->SecondaryColor, App->secondaryPaintColor);
        // All five bits must be set together and 0x20 must be clear; other bits are not checked.
        const uint32_t set = 0x10 | 0x80 | 0x10000 | 0x40000 | 0x20000;
        EXPECT_EQ(c.Brush->Flags & set, set);
        EXPECT_EQ(c.Brush->Flags & 0x20u, 0u);
        EXPECT_EQ(c.Brush->StrokeBox[0], 2.0f);
        EXPECT_EQ(c.Brush->StrokeBox[2], -2.0f);
        EXPECT_FALSE(c.Brush->DoDisplayBrushSurface());
    }
    // Row 4 is the colour correction brush. Its hint has two spaces before the last word, unlike
    // its name, and the comparison is exact.
    EXPECT_STREQ(cases[4].Brush->GetHint(), "Color Adjustment  Brush");
}

TEST_F(PaintBrushTest, BrushColourStandsInAsThePrimaryColourAndStrength)
{
    auto* colour = Make<TKSN_ColorBrush>();
    App->paintColor[0] = 0.25f;
    App->paintColor[1] = 0.5f;
    App->paintColor[2] = 0.75f;
    PaintBrushStrength = 0.6f;
    float c[4];
    // The first three components come from the application's paint colour and the fourth from the
    // shared strength, here 0.6.
    colour->GetBrushColor4(c);
    EXPECT_EQ(std::vector<float>(c, c + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 0.6f}));
    EXPECT_EQ(colour->GetBrushImage(), nullptr);
    EXPECT_FALSE(colour->WorkhorseRequiresColorBlending());
    PaintBrushStrength = 1.0f;
}

using PaintBrushDeathTest = PaintBrushTest;

TEST_F(PaintBrushDeathTest, APaintBrushWithoutTheApplicationEndsTheProgramAsAFailure)
{
    // In this style the child process runs the test again from its start, so the fixture is set up
    // there before the statement runs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The application pointer is cleared in the child process alone, and constructing the brush
    // must then exit with code 1. The empty pattern accepts whatever is printed to stderr.
    EXPECT_EXIT(
        {
            App = nullptr;
            TKSN_ColorBrush brush;
        },
        testing::ExitedWithCode(1), "");
    ASSERT_NE(App, nullptr) << "the parent keeps its application";
}

} // namespace
