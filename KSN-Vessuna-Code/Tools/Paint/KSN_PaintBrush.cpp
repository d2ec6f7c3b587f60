// The paint-brush base (see KSN_PaintBrush.h): blend-type rules, culling,
// brush tiling and brush image answers, the panel and the stroke's start.
#include "KSN_PaintBrush.h"

#include <algorithm>

#include "KSN_Application.h"
#include "KSN_BlendTypes.h"
#include "KSN_Mesh.h"
#include "KSN_Parameter.h"
#include "KSN_Project.h"
#include "KSN_ToolKinds.h"
#include "OS.h"
#include "QORLanguage.h"

bool EraseMaskBeforeUse = false;
bool SmudgeSpacingWarningGiven = false;

namespace {

// Tool flags a paint brush sets and clears on top of the brush base's.
constexpr uint32_t kPaintBrushSetFlags = KSN_TOOL_SYMMETRIC | 0x80 | 0x10000;
constexpr uint32_t kPaintBrushClearedFlags = 0x20;

constexpr int kStrengthHintText = 435;

// Types that read the viewport's picture around the stroke (blur, smudge,
// edges, emboss): they always cull back faces and never paint unculled.
bool ReadsNeighbourhood(int type)
{
    return type == KSN_BLEND_BLUR || type == KSN_BLEND_SMUDGE || type == KSN_BLEND_EDGE_ENHANCE ||
           type == KSN_BLEND_EMBOSS;
}

} // namespace

TKSN_PaintBrush::TKSN_PaintBrush()
{
    if (!App) {
        // The brushes bind the application's colours: start-up makes them after it.
        OS.ErrorMessage("%s", "App == NULL in TKSN_PaintBrush()");
        // A failed start is not a normal quit: the status says so.
        OS.Exit(1);
    }
    IconName = "Paint";
    PrimaryColor = App->paintColor;
    SecondaryColor = App->secondaryPaintColor;
    Flags |= kPaintBrushSetFlags;
    Flags &= ~kPaintBrushClearedFlags;
    SmudgeSpacingWarningGiven = false;
    BlendType = 0;
    SetName("%s", "Paint Brush");
    IsGeometric = false;
}

TKSN_PaintBrush::~TKSN_PaintBrush() = default;

// ============================================================================
// [SECTION] Blend type, colour, tiling and image
// ============================================================================

int TKSN_PaintBrush::GetBlendType()
{
    if (EraseMaskBeforeUse) return KSN_BLEND_ERASE;
    return AltAtPress ? KSN_BlendTypeAltPartner(BlendType) : BlendType;
}

void TKSN_PaintBrush::SetBlendType(int type)
{
    BlendType = type;
    SmudgeSpacingWarningGiven = false;
}

// Only the touch-up brush is asked (it answers per blend type); the base's
// answer is the primary colour and the strength.
void TKSN_PaintBrush::GetBrushColor4(float* out)
{
    for (int c = 0; c < 3; ++c) out[c] = PrimaryColor ? PrimaryColor[c] : 0.0f;
    out[3] = GetStrength();
}

// Only the touch-up brush takes its colours from an image.
TQORImageMap* TKSN_PaintBrush::GetBrushImage() { return nullptr; }

bool TKSN_PaintBrush::UseBrushTiling()
{
    if (!Project || !Project->TileBrushTexture) return false;
    const int type = GetBlendType();
    return !ReadsNeighbourhood(type) && type != KSN_BLEND_CLONE;
}

bool TKSN_PaintBrush::UseBrushImage()
{
    if (!Project || !Project->BrushImageLoaded) return false;
    const int type = GetBlendType();
    return !ReadsNeighbourhood(type) && type != KSN_BLEND_PIXEL_BLUR && type != KSN_BLEND_CLONE &&
           type != KSN_BLEND_ERASE;
}

// ============================================================================
// [SECTION] Culling
// ============================================================================

bool TKSN_PaintBrush::DoBackfaceCulling(TKSN_Mesh* mesh)
{
    const int type = GetBlendType();
    if (type == KSN_BLEND_BLUR || type == KSN_BLEND_SMUDGE) return true;
    const bool doubleSided = mesh && mesh->DoRenderDoubleSided();
    return !doubleSided && Project && Project->GetCullingMethod() > KSN_CULLING_NONE;
}

bool TKSN_PaintBrush::DoPerVertexCulling()
{
    const int method = Project ? Project->GetCullingMethod() : KSN_CULLING_NONE;
    return method == KSN_CULLING_PER_VERTEX || method == KSN_CULLING_PER_POLYGON;
}

bool TKSN_PaintBrush::CanUseNoCulling()
{
    if (dynamic_cast<TKSN_ProjectionBrush*>(this)) return false;
    return !ReadsNeighbourhood(GetBlendType());
}

bool TKSN_PaintBrush::CanUseBackfaceCulling() { return TKSN_PaintBrush::CanUseNoCulling(); }

int TKSN_PaintBrush::GetEffectiveCullingMethod()
{
    int m = TKSN_Brush::GetEffectiveCullingMethod();
    if (dynamic_cast<TKSN_ProjectionBrush*>(this)) m = std::max(m, int(KSN_CULLING_PER_VERTEX));
    if (!CanUseSmartCulling() && m == KSN_CULLING_SMART)
        m = CanUsePerVertexCulling() ? KSN_CULLING_PER_VERTEX
            : CanUseBackfaceCulling() ? KSN_CULLING_BACKFACE
                                      : KSN_CULLING_NONE;
    if (ReadsNeighbourhood(GetBlendType())) m = std::max(m, int(KSN_CULLING_SMART));
    return m;
}

// ============================================================================
// [SECTION] Panel, use and focus
// ============================================================================

void TKSN_PaintBrush::UpdateParameters()
{
    TKSN_Brush::UpdateParameters();
    const float* strength = GetStrengthPtr();
    for (TKSN_Parameter* p : *Parameters)
        if (p && p->Data == strength) p->SetHint("%s", Lang.GetText(kStrengthHintText));
}

void TKSN_PaintBrush::BeforeUse()
{
    TKSN_Tool::BeforeUse();
    EraseMaskBeforeUse = OS.IsAltHeld() && OS.IsShiftHeld();
}

void TKSN_PaintBrush::OnClearFocus()
{
    TKSN_Brush::OnClearFocus();
    if (Project && Project->IsPainting()) Project->SetPaintingFlag(false);
}

bool TKSN_PaintBrush::DrawsOwnMouseCursor()
{
    return Project && App && Project->GetCurrentViewportIndex() == App->mouseOverViewport;
}
