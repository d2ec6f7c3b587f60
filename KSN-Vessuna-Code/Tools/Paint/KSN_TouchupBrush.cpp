// The touch-up brush's set-up, panel and Type list, and its preset kinds
// (see KSN_TouchupBrush.h).
#include "KSN_TouchupBrush.h"

#include <algorithm>

#include "KSN_BlendTypes.h"
#include "KSN_Deformer.h"
#include "KSN_Parameter.h"
#include "KSN_Project.h"
#include "QOREvents.h"
#include "QORLanguage.h"

// These three values are globals, not members, so each is shared by every brush whose panel shows
// it, and a change made on one brush's panel carries over to the others. Their sliders hold the
// addresses, so the variables must outlive the panels.
float EdgeEnhanceThickness = 0.01f;
float ProjectionMultiplier = 1.0f;
float SaturationLowcutoff = 0.1f;

namespace {

constexpr uint32_t kTouchupSetFlags = 0x40000 | KSN_TOOL_NO_MIRRORED_REPEATS;

constexpr int CommandRefreshToolPanel = 431;
constexpr int CommandAllViewportsChanged = 299;

// The interface table's hint of the touch-up brush is shorter than the one
// the tool shows, so the tool keeps its own.
constexpr const char* kTouchupHint =
    "Touch-up Brush\n- Although the touch-up brush is presented as a single tool, it offers a wide variety of "
    "effects, such as Blur, Smudge, Lighten, Darken, etc.\n- Choose the type of touch-up by clicking on \"Type\" and "
    "choosing one from the list.";

// The list function's address serves as the key by which the kinds with a fixed type find and
// delete the Type list. It must be the same function that UpdateParameters hands to
// KSN_MakeListParameter, or the deletion has nothing to match.
void* ListFuncKey() { return reinterpret_cast<void*>(&TKSN_TouchupBrush::BlendType_ListFunc); }

} // namespace

// Sets the general brush: the Type range runs from blur to noise. The preset kinds run this first
// and then overwrite name, hint, type and icon through SetUpKind.
TKSN_TouchupBrush::TKSN_TouchupBrush()
{
    CloneOffsetU = CloneOffsetV = 0.0f;
    SetName("%s", Lang.GetText(843));
    SetHint("%s", kTouchupHint);
    MinBlendType = KSN_BLEND_BLUR;
    MaxBlendType = KSN_BLEND_NOISE;
    PaintUndoNode = nullptr;
    // Or-ed in, so flags set by the base constructors stay.
    Flags |= kTouchupSetFlags;
    PathMode = 0;
    RestartPathOnPress = true;
    UseMousePointWorkhorse = true;
    OverlayFetched = false;
    HighResStampPass = false;
    SmudgeSpacingWarningGiven = false;
    BlendType = 0;
    ShowBrushShape = true;
    IconName = "Retouch";
}

TKSN_TouchupBrush::~TKSN_TouchupBrush() = default;

// Meant for the constructors of the preset kinds. With a negative lastListed the range keeps the
// blur to noise values of the base constructor, so such a kind must also delete the Type list from
// its panel.
void TKSN_TouchupBrush::SetUpKind(const char* name, const char* hint, int blendType, const char* icon, int lastListed)
{
    SetName("%s", name);
    SetHint("%s", hint);
    BlendType = blendType;
    // A kind with a Type list offers blendType..lastListed; the others none.
    if (lastListed >= 0) {
        MinBlendType = blendType;
        MaxBlendType = lastListed;
    }
    IconName = icon;
}

void TKSN_TouchupBrush::BeforeUse()
{
    TKSN_PaintBrush::BeforeUse();
    SourceAlpha.SetDimensions(0, 0, 1);
}

// Builds the panel for the blend type current at the time of the call. The sliders at the end
// depend on that type, so a change of type shows only after a rebuild.
void TKSN_TouchupBrush::UpdateParameters()
{
    TKSN_PaintBrush::UpdateParameters();
    AddPercentParameter(Lang.GetText(841), Lang.GetText(842), &PaintBrushStepPercent, 0.01f, 1.0f);
    AddPercentParameter(Lang.GetText(839), Lang.GetText(840), GetDensityPtr(), 0.01f, 1.0f);
    // The Type list opens the tool's own parameters, right after the header.
    TKSN_Parameter* type = KSN_MakeListParameter(this, Lang.GetText(837), Lang.GetText(838), BlendType_ListFunc);
    // The clamp keeps the insertion index valid when the header count exceeds the list: with 5
    // parameters and a header count of 7, the Type list goes in at 5, the end.
    Parameters->Insert(std::clamp(HeaderParameterCount, 0, Parameters->Count()), type);

    const int blend = GetBlendType();
    const bool edges = blend == KSN_BLEND_EDGE_ENHANCE || blend == KSN_BLEND_EMBOSS;
    if (edges)
        AddPercentParameter(Lang.GetText(1624), Lang.GetText(1625), &EdgeEnhanceThickness, 0.01f, 0.2f);
    // Emboss and edge enhance thus get both sliders, clone gets only this one, and blur gets
    // neither.
    if (edges || blend == KSN_BLEND_CLONE)
        AddPercentParameter(Lang.GetText(1651), Lang.GetText(1652), &ProjectionMultiplier, 1.0f, 10.0f);
}

// Answers the list's queries for the brush that owns the parameter. List indices count from the
// brush's minimum type, so index 2 on a list starting at blur means the value of blur plus 2. An
// event without such a brush, or an unknown command, returns false.
bool TKSN_TouchupBrush::BlendType_ListFunc(TQOREvent* event)
{
    auto* brush = KSN_GetListParameterTool<TKSN_TouchupBrush>(event);
    if (!brush) return false;
    const int min = brush->GetMinBlendType(), max = brush->GetMaxBlendType();
    const int index = event->GetIndex();
    switch (event->GetCommand()) {
    case KSN_LIST_ITEM_NAME: event->AssignStringParameter(KSN_BlendTypeName(min + index), 0); return true;
    case KSN_LIST_ITEM_HINT: event->AssignStringParameter(KSN_BlendTypeHint(min + index), 0); return true;
    case KSN_LIST_CURRENT: event->SetIndex(brush->GetTrueBlendType() - min); return true;
    case KSN_LIST_CHOOSE:
        brush->SetBlendType(min + index);
        if (Project) Project->InvalidateOverlay();
        // The panel is rebuilt so that per-type parameters come and go.
        QOREvents_PushEvent(CommandRefreshToolPanel);
        QOREvents_PushEvent(CommandAllViewportsChanged);
        return true;
    // Both ends of the range are listed, hence the plus one: types 4 to 9 would give 6 entries.
    case KSN_LIST_COUNT: event->intParameters[0] = max - min + 1; return true;
    default: return false;
    }
}

// ============================================================================
// [SECTION] The preset kinds
// ============================================================================

TKSN_ColorBrush::TKSN_ColorBrush()
{
    SetUpKind(Lang.GetText(871), Lang.GetText(872), KSN_BLEND_REPLACE, "Paint");
}

void TKSN_ColorBrush::UpdateParameters()
{
    // Set before the base builds the panel, because the base reads the type to decide on the edge
    // and projection sliders.
    SetBlendType(KSN_BLEND_REPLACE);
    TKSN_TouchupBrush::UpdateParameters();
    // Must follow the base call, which inserts the list anew at each rebuild.
    DeleteParameter(ListFuncKey());
}

TKSN_EraserBrush::TKSN_EraserBrush()
{
    SetUpKind(Lang.GetText(784), Lang.GetText(785), KSN_BLEND_ERASE, "Eraser");
}

void TKSN_EraserBrush::UpdateParameters()
{
    // Forced before the panel is built as well as after: a type stored by
    // anything else must not bring its own parameters onto the eraser's panel.
    SetBlendType(KSN_BLEND_ERASE);
    TKSN_TouchupBrush::UpdateParameters();
    SetBlendType(KSN_BLEND_ERASE);
    DeleteParameter(ListFuncKey());
}

TKSN_CloneBrush::TKSN_CloneBrush()
{
    SetUpKind(Lang.GetText(411), Lang.GetText(412), KSN_BLEND_CLONE, "Clone");
}

// The type is not forced here, unlike in the colour and eraser brushes. The projection slider
// appears as long as the type is still clone.
void TKSN_CloneBrush::UpdateParameters()
{
    TKSN_TouchupBrush::UpdateParameters();
    DeleteParameter(ListFuncKey());
}

TKSN_RetouchBrush::TKSN_RetouchBrush()
{
    SetUpKind("Retouch Brush", "Retouch Brush", KSN_BLEND_BLUR, "Retouch", KSN_BLEND_PIXEL_BLUR);
}

void TKSN_RetouchBrush::UpdateParameters()
{
    TKSN_TouchupBrush::UpdateParameters();
    // Smudge ignores the stored step, so its slider is taken away. Choosing another type rebuilds
    // the panel and brings it back.
    if (GetBlendType() == KSN_BLEND_SMUDGE) DeleteParameter(GetStepPercentPtr());
}

// Smudge uses a fixed step of 0.01, the slider's lower limit. The stored percentage is left
// untouched and applies again once another type is chosen.
float TKSN_RetouchBrush::GetStepPercent()
{
    return GetBlendType() == KSN_BLEND_SMUDGE ? 0.01f : PaintBrushStepPercent;
}

TKSN_ColorCorrectionBrush::TKSN_ColorCorrectionBrush()
{
    SetUpKind("Color Adjustment Brush", "Color Adjustment  Brush", KSN_BLEND_COLORIZE, "Retouch_ColorCorrect", KSN_BLEND_HUE_TO_TARGET);
}

void TKSN_ColorCorrectionBrush::UpdateParameters()
{
    TKSN_TouchupBrush::UpdateParameters();
    TKSN_Parameter* cutoff = AddPercentParameter("Low Saturation Cutoff", "Low Saturation Cutoff",
                                                 &SaturationLowcutoff, 0.0f, 1.0f);
    // Set on the returned parameter because AddPercentParameter is not given this choice; the
    // sliders added by the base class are left without it here.
    cutoff->InvalidateOverlayOnChange = true;
}

TKSN_LightAdjustBrush::TKSN_LightAdjustBrush()
{
    SetUpKind(Lang.GetText(1620), Lang.GetText(1621), KSN_BLEND_LIGHTEN, "Retouch_LightAdjust", KSN_BLEND_CONTRAST_UP);
}

// Relies on the inherited panel, Type list included, so choosing emboss, the last entry, brings up
// both edge sliders without any code here.
TKSN_TouchupEtcBrush::TKSN_TouchupEtcBrush()
{
    SetUpKind(Lang.GetText(1622), Lang.GetText(1623), KSN_BLEND_NOISE, "Retouch_Etc", KSN_BLEND_EMBOSS);
}
