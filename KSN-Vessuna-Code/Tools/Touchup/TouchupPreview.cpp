// The stroke preview's choices and images that need no drawing: which form
// a blend type takes, the checkerboard, the generic alpha ramp and the erase
// test (see TouchupPreview.h).
#include "TouchupPreview.h"

#include <algorithm>
#include <memory>

#include "KSN_Application.h"
#include "KSN_Layer.h"
#include "KSN_MapLayer.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_TouchupBrush.h"
#include "KSN_Viewport.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"

// Settles which form a stroke's preview takes and prepares the data it draws from.
// DoDrawGenericOverlay answers true for the coverage overlay and false for the per-pixel rules
// that TouchupPreviewRuleFor hands out. EraseShowsGrid searches the project's meshes to settle
// which form the erase rule takes. GetBackroundGridOverlayPixels keeps one checkerboard image for
// all viewports, so a pointer it returned should not be kept across a call for another size.
TQORImageMap* BackgroundGridOverlayImage = nullptr;

namespace touchup_preview {

void FillBackgroundGrid(uint8_t* rgba, int W, int H, const uint8_t* first, const uint8_t* second)
{
    if (!rgba) return;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            // Shifting by 2 groups the pixels in fours: (5, 2) gives 1 + 0, odd, so first; (5, 6)
            // gives 1 + 1, even, so second.
            const uint8_t* colour = (((c >> 2) + (r >> 2)) & 1) ? first : second;
            uint8_t* p = rgba + (size_t(r) * size_t(W) + size_t(c)) * 4;
            p[0] = colour[0];
            p[1] = colour[1];
            p[2] = colour[2];
            p[3] = 255;
        }
}

void GenericAlphaRamp(uint8_t* ramp)
{
    for (int v = 0; v < 256; ++v) {
        // Both slopes meet at 255 for v = 127; truncation gives 128 for v = 64 and 159 for v =
        // 191.
        const double a = v < 127 ? double(v) / 127.0 * 255.0 : 255.0 - 1.5 * double(v - 127);
        ramp[v] = uint8_t(std::clamp(int(a), 0, 255));
    }
}

bool EraseShowsGrid()
{
    if (!Project) return false;
    // The unique_ptr deletes the list on every way out, including the return from inside the
    // loops.
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
    if (!objects) return false;
    for (TKSN_Object* object : *objects) {
        TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
        if (!mesh || !mesh->MaterialMaps) continue;
        for (TQORMaterialMap* binding : *mesh->MaterialMaps) {
            if (!binding || !binding->RelevantToPainting) continue;
            TQORMaterialMapSource* source = binding->GetMapSource();
            if (source && source->IsAlphaMaskValid()) return true;
        }
    }
    return false;
}

} // namespace touchup_preview

uint8_t* GetBackroundGridOverlayPixels(TKSN_Viewport* viewport)
{
    if (!BackgroundGridOverlayImage) BackgroundGridOverlayImage = new TQORImageMap();
    TQORImageMap& grid = *BackgroundGridOverlayImage;
    const int W = viewport ? viewport->WindowWidth : 0, H = viewport ? viewport->WindowHeight : 0;
    if (grid.GetWidth() == W && grid.GetHeight() == H) return grid.GetPixels();
    grid.SetDimensions(W, H, 4);
    // White and black are used when there is no application to ask.
    uint8_t first[3] = {255, 255, 255}, second[3] = {0, 0, 0};
    if (App) App->GetBackgroundGridColorsForTextures(first, second);
    touchup_preview::FillBackgroundGrid(grid.GetPixels(), W, H, first, second);
    return grid.GetPixels();
}

bool TKSN_TouchupBrush::DoCallOnDraw(TKSN_Viewport* viewport) { return TKSN_Tool::DoCallOnDraw(viewport); }

bool TKSN_TouchupBrush::DoDrawGenericOverlay()
{
    if ((App && App->GetToolTypeTab() == 5) || (Project && Project->GetSpecialDisplayMode() == 3)) return true;
    const int b = GetBlendType();
    if (b > 34) return true;
    // These are the types with a case in TouchupPreviewRuleFor, plus 0, which takes its default. A
    // type given a rule there keeps showing the overlay until it is listed here.
    static constexpr int kSpecific[] = {0, 3, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 19, 20, 21, 22, 24, 25, 26, 34};
    if (std::find(std::begin(kSpecific), std::end(kSpecific), b) != std::end(kSpecific)) return false;
    // Type 33 takes the overlay only when at least two map layers are visible; otherwise it is
    // previewed per pixel, with the Normal rule.
    if (b == 33) {
        int visible = 0;
        if (Project && Project->MapLayers && Project->MapLayers->items)
            for (TKSN_Thingy* child : *Project->MapLayers->items)
                if (auto* layer = dynamic_cast<TKSN_MapLayer*>(child); layer && !layer->IsHidden()) ++visible;
        return visible > 1;
    }
    return true;
}
