// Which map bindings a stroke paints (the viewport's channel, the "Paint
// Channels" switches, brushes that read the viewport's picture) and how the
// strength of each corner is scaled by culling, fade by angle and selection.
#include "KSN_ProjectEditTestSupport.h"
#include "KSN_ToolKinds.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "QORString.h"

#include <cmath>
#include <cstring>

namespace {

using namespace ksn_edit_test;

// The warning callbacks capture nothing, so they can only reach the running fixture's list through
// this pointer. They use it unchecked, so it has to be set before they are assigned and cleared
// only after they are removed.
std::vector<std::string>* WarningSink = nullptr;

// Stands for a brush that asks for per-vertex culling. That alone has to make the strength
// adjustment necessary, even when no vertex is selected and angle fade is off.
class TCullingBrush : public TKSN_PaintBrush {
public:
    bool DoPerVertexCulling() override { return true; }
};

class PaintStrengthTest : public ProjectEditFixture {
protected:
    TKSN_Object* Object = nullptr;
    TKSN_Mesh* Mesh = nullptr;
    TQORMaterial* Skin = nullptr;
    std::vector<std::string> Warnings;

    void SetUp() override
    {
        ProjectEditFixture::SetUp();
        WarningSink = &Warnings;
        // Both warning routes feed the same list, so a test sees a warning whichever of the two
        // raised it.
        OS.AssignOnWarningMessage([](char* text) { WarningSink->push_back(text); });
        OS.AssignOnWarningMessageNoRepeatFailed([](char* text) { WarningSink->push_back(text); });

        // One triangle of material "Skin".
        Object = Project->CreateNewObject();
        Object->SetName("%s", "Head");
        Object->Mesh.reset(new TKSN_Mesh(Object));
        Mesh = Object->Mesh.get();
        Mesh->Create(3, 3, 3, 1);
        TQORPolygon& polygon = Mesh->Polygons[0];
        polygon.SetCount(3);
        for (int k = 0; k < 3; ++k) {
            polygon.Points[k].V = k;
            polygon.Points[k].VT = k;
            // All three vertices sit at the origin. The tests set normals, selection weights and
            // culled values directly, so the triangle needs no real shape.
            for (int c = 0; c < 3; ++c) Mesh->baseVertices[3 * k + c] = 0.0f;
        }
        polygon.Material = 0;
        Skin = KSN_NewMaterial("Skin");
        Mesh->Materials->AddItem(Skin);

        // Nothing scales a strength unless a test asks for it.
        Project->EffectiveCullingMethod = 0;
        Project->DoAngleFade = false;
        Project->PaintOnSelectionOnly = false;
        TotalSelectedVertexCountForPaintingPurposes = 0;
    }
    void TearDown() override
    {
        // The callbacks go first: a warning raised during the rest of the teardown would otherwise
        // be pushed through a null sink.
        OS.AssignOnWarningMessage(nullptr);
        OS.AssignOnWarningMessageNoRepeatFailed(nullptr);
        WarningSink = nullptr;
        // This count is not held by Project, so it is put back to zero here as well and cannot
        // carry over into a later test.
        TotalSelectedVertexCountForPaintingPurposes = 0;
        ProjectEditFixture::TearDown();
    }
    TKSN_Viewport* View() { return App->viewports[0]; }
    // Makes a new map source and ties it to the named channel of Skin on this mesh. The returned
    // source is the key by which BindingOf finds the binding again.
    TQORMaterialMapSource* Bind(const char* channel)
    {
        TQORMaterialMapSource* map = Project->CreateMapSource();
        Project->AssignMapToMaterialChannel(Mesh, map, Skin, channel);
        return map;
    }
    // Looks a binding up with the last argument false, where the first test passes true to make
    // one. The callers use the result unchecked, so the map has to be bound to the mesh
    // beforehand.
    TQORMaterialMap* BindingOf(TQORMaterialMapSource* map) { return Project->GetMapFromSource(Mesh, map, false); }
    // Starts each corner of polygon 0 at strength 1, so the three values returned are exactly the
    // factors that the adjustment applied.
    std::vector<float> Adjust(bool culling = true, TKSN_PaintBrush* brush = nullptr)
    {
        float a = 1.0f, b = 1.0f, c = 1.0f;
        Project->AdjustTriangleVertexStrengthsForPainting(0, a, b, c, 0, 1, 2, brush, Mesh, View(), culling);
        return {a, b, c};
    }
};

TEST_F(PaintStrengthTest, RelevanceFollowsTheShownChannelTheSwitchesAndViewportReadingBrushes)
{
    TQORMaterialMapSource* colour = Bind("Color");
    TQORMaterialMapSource* bump = Bind("Bump");
    TQORMaterialMapSource* specular = Bind("Specular");
    TQORMaterialMapSource* unbound = Project->CreateMapSource();
    Project->GetMapFromSource(Mesh, unbound, true);   // a binding no channel names
    std::strcpy(View()->materialChannelName, "Bump");
    // Blur and Smudge are offered by the Retouch Brush, not by the brush of
    // the other touch-up types: every kind of touch-up brush is asked.
    TKSN_RetouchBrush retouch;
    TKSN_TouchupEtcBrush etc;
    TKSN_TouchupBrush* const touchups[] = {&retouch, &etc};

    struct Case {
        const char* Why;
        bool Current, PaintColor;
        int BlendType;   // -1: the current tool is no touch-up brush
        bool Colour, Bump, Specular;
        // Set where the colour switch is on but the brush reads the viewport's picture. With Bump
        // shown, smudge then paints Bump alone, and the user has to be told that Color was left
        // out.
        bool WarnsColor;
    };
    const Case cases[] = {
        {"only the shown channel", true, false, -1, false, true, false, false},
        {"a switch adds its channel", true, true, -1, true, true, false, false},
        {"a switch alone", false, true, -1, true, false, false, false},
        {"nothing chosen", false, false, -1, false, false, false, false},
        {"smudge paints only what the viewport shows", true, true, 3, false, true, false, true},
        {"smudge without the shown channel paints nothing", false, true, 3, false, false, false, true},
        {"blur likewise", true, true, 2, false, true, false, true},
        {"other touch-up types read no picture", true, true, 5, true, true, false, false},
        {"smudge with no switch on has nothing to warn about", true, false, 3, false, true, false, false},
    };
    for (const Case& c : cases) {
        for (TKSN_TouchupBrush* touchup : touchups) {
            SCOPED_TRACE(std::string(c.Why) + (touchup == &retouch ? ", retouch brush" : ", touch-up brush"));
            Project->PaintCurrentChannel = c.Current;
            Project->PaintColor = c.PaintColor;
            touchup->SetBlendType(c.BlendType);
            // With -1 no tool is current, so the blend type just set on the brush has no influence
            // on the flags.
            App->currentTool = c.BlendType >= 0 ? touchup : nullptr;
            // Emptied before each update, so that a warning from the previous case or brush cannot
            // satisfy this one.
            Warnings.clear();
            Project->UpdateAllMapBindingRelevantFlags(View());
            EXPECT_EQ(BindingOf(colour)->RelevantToPainting, c.Colour);
            EXPECT_EQ(BindingOf(bump)->RelevantToPainting, c.Bump);
            EXPECT_EQ(BindingOf(specular)->RelevantToPainting, c.Specular);
            EXPECT_FALSE(BindingOf(unbound)->RelevantToPainting);
            // The source's own answer has to agree with the flag on its binding, and a source that
            // no channel names has to answer false in each case.
            EXPECT_EQ(colour->IsRelevantToPainting(), c.Colour);
            EXPECT_EQ(bump->IsRelevantToPainting(), c.Bump);
            EXPECT_FALSE(unbound->IsRelevantToPainting());
            // The expected text is built from the same language entry and channel name, so a
            // reworded entry does not break the test.
            const std::string text = QORFormat(Lang.GetText(463), "Color");
            const bool warned = std::find(Warnings.begin(), Warnings.end(), text) != Warnings.end();
            EXPECT_EQ(warned, c.WarnsColor);
            // Only the switch that was left out may be named. Bump is the shown channel and must
            // not turn up in a warning, not even in the cases where it is not painted.
            for (const std::string& w : Warnings) EXPECT_EQ(w.find("\"Bump\""), std::string::npos) << w;
        }
    }
    // The brushes are locals of this test, so the application must not keep a pointer to one of
    // them into the teardown.
    App->currentTool = nullptr;
}

TEST_F(PaintStrengthTest, TopologyChangesRecomputeTheFlagsForTheCurrentViewport)
{
    TQORMaterialMapSource* colour = Bind("Color");
    TQORMaterialMapSource* bump = Bind("Bump");
    BindingOf(bump)->RelevantToPainting = true;   // stale from another viewport
    std::strcpy(View()->materialChannelName, "Color");
    // No viewport is passed, so the call has to find the current one itself. The shown channel is
    // now Color, which must raise the colour flag and also clear the stale one on bump.
    Project->OnMapTopologyChanged();
    EXPECT_TRUE(BindingOf(colour)->RelevantToPainting);
    EXPECT_FALSE(BindingOf(bump)->RelevantToPainting);
    // The overdraw property of each source has to follow the relevance flag of its binding, both
    // when it is set and when it is not.
    EXPECT_TRUE(colour->GetCustomBooleanProperty("OVERDRAW_MAP_RENDERED"));
    EXPECT_FALSE(bump->GetCustomBooleanProperty("OVERDRAW_MAP_RENDERED"));
}

TEST_F(PaintStrengthTest, FadeByAngleCutsBelowTheCutoffAndAFullFalloffGivesFullStrengthAbove)
{
    Project->DoAngleFade = true;
    Project->FadeCutoff = 0.25f;
    View()->ViewVector[0] = View()->ViewVector[1] = 0.0f;
    View()->ViewVector[2] = 1.0f;
    // Squared cosines 0.24, exactly the cutoff 0.25, and 1.
    const float z[3] = {std::sqrt(0.24f), 0.5f, 1.0f};
    for (int v = 0; v < 3; ++v) {
        // The x part brings each normal to unit length, so its dot product with the view vector
        // (0, 0, 1) is simply z. For z = 0.5, x is the root of 0.75.
        Mesh->vertexNormals[3 * v] = std::sqrt(1.0f - z[v] * z[v]);
        Mesh->vertexNormals[3 * v + 1] = 0.0f;
        Mesh->vertexNormals[3 * v + 2] = z[v];
    }
    struct Case {
        float Falloff;
        std::vector<float> Expected;
    };
    // With a falloff of 0.9999 or 1 the fade is a plain step, and the vertex on the cutoff already
    // gets full strength. With 0.8 there is a ramp, and the same vertex gets 0.
    const Case cases[] = {
        {0.9999f, {0.0f, 1.0f, 1.0f}},
        {1.0f, {0.0f, 1.0f, 1.0f}},
        {0.8f, {0.0f, 0.0f, 1.0f}},   // rises from 0 at the cutoff
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Falloff);
        Project->FadeFalloff = c.Falloff;
        // Angle fade is enough to require the adjustment, with no brush given and nothing
        // selected.
        EXPECT_TRUE(Project->ShouldWeAdjustTriangleVertexStrengthsForPainting(nullptr, Mesh, View()));
        const std::vector<float> s = Adjust();
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(s[size_t(k)], c.Expected[size_t(k)], 1e-5f) << k;
    }
}

TEST_F(PaintStrengthTest, SelectionWeightsApplyOnlyWhileSomethingIsSelected)
{
    Project->PaintOnSelectionOnly = true;
    const float weights[3] = {0.2f, 0.5f, 1.0f};
    for (int v = 0; v < 3; ++v) Mesh->VertexInfo[v].Select = weights[v];
    // 0.7 differs from each of the vertex weights, so the result shows whether the polygon's or
    // the vertices' selection was used.
    Mesh->Polygons[0].Select = 0.7f;
    TCullingBrush culling;

    TotalSelectedVertexCountForPaintingPurposes = 0;
    // The weights above are already set, yet the answer is no: the selected-vertex count decides
    // whether they matter. Only a brush with per-vertex culling changes the answer here.
    EXPECT_FALSE(Project->ShouldWeAdjustTriangleVertexStrengthsForPainting(nullptr, Mesh, View()));
    EXPECT_TRUE(Project->ShouldWeAdjustTriangleVertexStrengthsForPainting(&culling, Mesh, View()));
    EXPECT_EQ(Adjust(), (std::vector<float>{1.0f, 1.0f, 1.0f})) << "no selected vertex: the weights stay out";

    TotalSelectedVertexCountForPaintingPurposes = 3;
    EXPECT_TRUE(Project->ShouldWeAdjustTriangleVertexStrengthsForPainting(nullptr, Mesh, View()));
    App->selectionType = eSelectionType_Vertex;
    EXPECT_EQ(Adjust(), (std::vector<float>{0.2f, 0.5f, 1.0f}));
    App->selectionType = eSelectionType_Polygon;
    EXPECT_EQ(Adjust(), (std::vector<float>{0.7f, 0.7f, 0.7f})) << "every corner takes the polygon's weight";

    App->selectionType = eSelectionType_Vertex;
    float one = 1.0f;
    // Vertex 1 has weight 0.5. Applying the weight twice on this path would give 0.25.
    Project->AdjustVertexStrengthForPainting(0, one, 1, nullptr, Mesh, View());
    EXPECT_FLOAT_EQ(one, 0.5f) << "a single vertex is scaled once";

    Project->PaintOnSelectionOnly = false;
    // The count is still 3 and the weights are still set, so the switch alone has to keep them
    // out.
    EXPECT_EQ(Adjust(), (std::vector<float>{1.0f, 1.0f, 1.0f}));
}

TEST_F(PaintStrengthTest, SmartCullingUnderSymmetryNeverZeroesAVertex)
{
    auto* brush = MakeTool<TKSN_PaintBrush>("Symmetric", nullptr, 0x10);
    App->currentTool = brush;
    Object->SymmetryEnabled = true;
    Project->UseSymmetry = true;
    // Without this check the loop below could pass with symmetry inactive and would show nothing
    // about it.
    ASSERT_TRUE(Project->DoUseSymmetry(Mesh));
    // If these zeros reached the strengths, the corners would come back as 0 instead of 1.
    std::fill(Mesh->VertexCulledValues, Mesh->VertexCulledValues + 3, 0.0f);   // all marked obscured
    for (int method : {0, 2}) {
        SCOPED_TRACE(method);
        Project->EffectiveCullingMethod = method;
        EXPECT_EQ(Adjust(true, brush), (std::vector<float>{1.0f, 1.0f, 1.0f}));
    }
    // Method 2 has to leave the strengths alone without symmetry too, so the result above does not
    // hang on the symmetry switch.
    Project->UseSymmetry = false;
    Project->EffectiveCullingMethod = 2;
    EXPECT_EQ(Adjust(true, brush), (std::vector<float>{1.0f, 1.0f, 1.0f})) << "smart culling's own weights come later";
    App->currentTool = nullptr;
}

} // namespace
