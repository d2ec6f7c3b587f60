// The bleed brush and its whole-map button (see KSN_BleedBrush.h).
#include "KSN_BleedBrush.h"

#include <memory>

#include "KSN_Application.h"
#include "KSN_Layer.h"
#include "KSN_MapLayer.h"
#include "KSN_Parameter.h"
#include "KSN_Project.h"
#include "KSN_WholeMapBleed.h"
#include "QORLanguage.h"
#include "QORMaterialMapSource.h"

namespace {

// Bleeds map colours and the alpha mask outwards from covered texture areas, by brush stroke or
// over whole maps at once. A stroke reaches RasterizeTriangle, which packs the members with
// Settings for the shared bleed code. The button calls FixHighlightedMaps, which finds the brush
// from the event, refuses locked or hidden layers and lets BleedHighlightedMaps work through the
// selected maps with the same members. BlendListKey gives the address by which UpdateParameters
// removes the base brush's blend list.
void* BlendListKey() { return reinterpret_cast<void*>(&TKSN_TouchupBrush::BlendType_ListFunc); }

} // namespace

TKSN_BleedBrush::TKSN_BleedBrush()
{
    SetName("%s", Lang.GetText(1568));
    SetHint("%s", Lang.GetText(1569));
    IconName = "BleedBrush";
    InnerRadius = 0;
    OuterRadius = 16;
    BleedRGBChannels = true;
    BleedAlphaMask = true;
}

void TKSN_BleedBrush::UpdateParameters()
{
    TKSN_TouchupBrush::UpdateParameters();
    // The base class builds its list first, so that these two entries can be taken out again
    // before the brush adds its own.
    DeleteParameter(BlendListKey());
    DeleteParameter(GetDensityPtr());
    AddParameterSeparator("", "");
    AddIntParameter(Lang.GetText(1572), Lang.GetText(1573), &InnerRadius, 0, 10);
    AddIntParameter(Lang.GetText(1574), Lang.GetText(1575), &OuterRadius, 0, 20000);
    AddBoolParameter(Lang.GetText(1576), Lang.GetText(1577), &BleedRGBChannels);
    AddBoolParameter(Lang.GetText(1578), Lang.GetText(1579), &BleedAlphaMask);
    AddButtonParameter(Lang.GetText(1570), Lang.GetText(1571), FixHighlightedMaps, 0);
}

void TKSN_BleedBrush::GetBrushColor4(float* out)
{
    for (int c = 0; c < 4; ++c) out[c] = 1.0f;
}

TKSN_BleedSettings TKSN_BleedBrush::Settings() const
{
    TKSN_BleedSettings s;
    s.InnerRadius = InnerRadius;
    s.OuterRadius = OuterRadius;
    s.BleedRGBChannels = BleedRGBChannels;
    s.BleedAlphaMask = BleedAlphaMask;
    return s;
}

bool TKSN_BleedBrush::RasterizeTriangle(KSN_TOUCHUP_RASTER_PARAMS)
{
    return KSN_BleedRasterizeTriangle(Settings(), KSN_TOUCHUP_RASTER_ARGS);
}

// Answers the number of maps bled, or -1 as soon as one is interrupted; maps finished before that
// stay changed.
int TKSN_BleedBrush::BleedHighlightedMaps(TKSN_BleedBrush* brush)
{
    if (!Project) return 0;
    TKSN_MapLayer* layer = StrokeMapLayer();
    std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(Project->GetMapList());
    int count = 0;
    for (TQORMaterialMapSource* map : *maps) {
        if (!map || !map->multiSelected) continue;
        TQORMaterialMapSource* target = map->GetMapLayer(layer, false);
        TQORImageMap& overdraw = map->GetOverdrawMap();
        if (!target || overdraw.GetWidth() <= 0 || overdraw.GetHeight() <= 0) continue;
        const int w = target->GetWidth(), h = target->GetHeight();
        // A coverage picture of another size would be read out of its bounds.
        if (overdraw.GetWidth() != w || overdraw.GetHeight() != h || overdraw.GetBytesPerPixel() != 1) continue;
        const unsigned char* coverage = overdraw.GetPixels();
        if (!coverage) continue;
        // Undo groups the records of one frame; each bled map is a step of its own.
        if (count > 0 && App) ++App->frameCounter;
        // The undo state is set up before the pixel pointers are fetched and written through.
        Project->SetupUndoForMapEdit(target, false);
        // A null pointer leaves that part out of the bleed. Colour needs its switch on and three
        // bytes per pixel, and the mask needs its switch on and the same size as the map, since
        // one width and height serve all buffers.
        unsigned char* rgb = brush->BleedRGBChannels && target->GetBytesPerPixel() == 3 ? target->GetPixels() : nullptr;
        unsigned char* mask = nullptr;
        if (brush->BleedAlphaMask && target->GetAlphaMask().GetWidth() == w && target->GetAlphaMask().GetHeight() == h)
            mask = target->GetAlphaMaskPixels();
        const bool done = BleedRGBMapBasedOnOverdrawBuffer(coverage, rgb, mask, w, h, float(brush->InnerRadius),
                                                           float(brush->OuterRadius), true);
        // The interrupted map keeps what was written, so it changed too.
        Project->OnWholeMapChanged(map);
        if (!done) return -1;
        ++count;
    }
    return count;
}

bool TKSN_BleedBrush::FixHighlightedMaps(TQOREvent* event)
{
    auto* brush = KSN_GetListParameterTool<TKSN_BleedBrush>(event);
    if (!brush || !Project) return false;
    // The button writes the layer as the stroke does, which a locked or
    // hidden layer refuses.
    if (KSN_RefuseMapLayerEdit(StrokeMapLayer())) return true;
    const int count = BleedHighlightedMaps(brush);
    if (count < 0) {
        OS.WarningMessage("Operation aborted by the user");
    } else if (count > 0) {
        OS.PrintMessage("Bled the texture seams for %d maps", count);
    } else {
        OS.WarningMessageNoRepeat("%s", Lang.GetText(1541));
    }
    // The views are refreshed after an abort as well, because maps may have been written by then.
    Project->OnAllViewportsChanged();
    return true;
}
