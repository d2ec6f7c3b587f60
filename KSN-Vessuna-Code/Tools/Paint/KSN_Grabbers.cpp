// The colour picker and the texture grabber (see KSN_Grabbers.h); their
// outlines are drawn in KSN_Grabbers_Draw.cpp.
#include "KSN_Grabbers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "KSN_Application.h"
#include "KSN_GeometricBrushes.h"
#include "KSN_GeometryTests.h"
#include "KSN_Project.h"
#include "KSN_Viewport.h"
#include "QOREvents.h"
#include "QORGL.h"
#include "QORLanguage.h"
#include "QORMemory.h"

namespace {

constexpr int CommandFlashPrimary = 454;
constexpr int CommandFlashSecondary = 456;
constexpr int CommandRefreshToolPanel = 431;
constexpr int CommandRefreshMainWindow = 432;
constexpr int CommandFlashDisplayMode = 278;

// A press in a viewport that does not show a map channel warns and flashes
// the display controls; any event there is refused.
bool ShowsMapChannel(TKSN_Viewport* viewport, int state)
{
    // A null viewport is refused too, so both OnMouse methods can use the viewport without a test
    // of their own once this has passed.
    if (viewport && viewport->DisplayMode == 3) return true;
    if (state == 0) {
        OS.WarningMessageNoRepeat("%s", Lang.GetText(1075));
        QOREvents_PushEvent(CommandFlashDisplayMode);
    }
    return false;
}

void ClearPoints(TQORNewStaticList<TKSN_Brush_Point*>& points)
{
    // The list holds raw pointers that OnMotion made with new. The count drops to 0 straight after
    // the deletes, so no deleted point can be reached through the list.
    for (TKSN_Brush_Point* p : points) delete p;
    points.SetCount(0);
}

} // namespace

TQORImageMap* KSN_PickSourceImage(TKSN_Viewport* viewport, bool unlit)
{
    // The result points into the viewport's render cache: the caller must not delete it, nor hold
    // on to it beyond the cache's life.
    TKSN_RenderSetup* cache = viewport ? viewport->renderSetup.get() : nullptr;
    if (!cache) return nullptr;
    TQORImageMap& lit = cache->RenderedImage;
    TQORImageMap& flat = cache->UnlitImage;
    // The cache keeps the unlit plane only when it rendered it; a missing or
    // smaller one would be read out of its bounds, so the lit plane serves.
    if (unlit && flat.GetBytesPerPixel() >= 3 && flat.GetWidth() >= lit.GetWidth() &&
        flat.GetHeight() >= lit.GetHeight() && flat.GetWidth() > 0 && flat.GetHeight() > 0)
        return &flat;
    // The lit plane is returned without a check of its size or format, so callers test the bounds,
    // the pixel pointer and the bytes per pixel themselves.
    return &lit;
}

int KSN_TextureGrabFeatherRadius(int w, int h, float feather)
{
    // The radius is a share of the diagonal between the corner pixels, cut to a whole number
    // twice. A 301 x 401 grab has a diagonal of 500, so feather 0.1 gives 50; a 4 x 5 grab has 5,
    // and 0.5 is cut to 0, which means no feather. The squares are taken in float, so a large box
    // can't overflow an int.
    const float sum = float(h - 1) * float(h - 1) + float(w - 1) * float(w - 1);
    return int(float(int(std::sqrt(double(sum)))) * feather);
}

// ============================================================================
// [SECTION] Colour picker
// ============================================================================

TKSN_ColorGrabberBrush::TKSN_ColorGrabberBrush()
{
    SetName("%s", Lang.GetText(900));
    SetHint("%s", Lang.GetText(901));
    IconName = "EyeDropper";
    CursorImage = QORglut_Textures_GetTextureFromList("EyeDropper");
    if (CursorImage) {
        HotSpotX = 3;
        HotSpotY = 16;
    }
    // The paint-brush base's constructor has already set KSN_TOOL_SYMMETRIC, so it has to be
    // cleared here, after it.
    Flags &= ~(KSN_TOOL_MIRRORED_INPUT | KSN_TOOL_SYMMETRIC);
    PickUnlitColors = true;
}

bool TKSN_ColorGrabberBrush::DoCallOnDraw(TKSN_Viewport* viewport) { return KSN_IsPressedOrHoveredViewport(viewport); }

void TKSN_ColorGrabberBrush::UpdateParameters()
{
    // The base's UpdateParameters is not called, so brush settings such as the strength are not
    // added to the panel.
    AddBoolParameter(Lang.GetText(998), Lang.GetText(999), &PickUnlitColors);
}

bool TKSN_ColorGrabberBrush::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float x,
                                     float y)
{
    // Tested before the base sees the event, so a refused press leaves the tool's state alone. The
    // call below goes to TKSN_Tool directly and passes over the brush classes' own handling.
    if (!ShowsMapChannel(viewport, state)) return false;
    if (!TKSN_Tool::OnMouse(mesh, viewport, button, state, x, y)) return false;
    if (state != 1) return true;
    const int column = int(viewport->UtoX(x));
    // y is negated so that rows count from the bottom, as they do in the cached picture.
    const int row = int(viewport->VtoY(-y));
    TQORImageMap* image = KSN_PickSourceImage(viewport, PickUnlitColors);
    // A release outside the picture picks nothing: it returns before a colour is changed or an
    // event is pushed.
    if (!image || column < 0 || column >= image->GetWidth() || row < 0 || row >= image->GetHeight()) return false;
    const unsigned char* pixels = image->GetPixels();
    const int bpp = image->GetBytesPerPixel();
    if (!pixels || bpp < 3) return false;
    // Rows are packed without padding. Column 2 of row 1 in an image 100 wide with 4 bytes per
    // pixel starts at byte (2 + 100) * 4 = 408.
    const unsigned char* p = pixels + (size_t(column) + size_t(row) * size_t(image->GetWidth())) * size_t(bpp);
    // PrimaryColor and SecondaryColor point at the application's colours, so writing through
    // target also changes them for the other paint brushes bound there.
    float* target = PrimaryColor;
    // Alt counts as it is at the release, not as it was at the press.
    if (OS.IsAltHeld()) {
        QOREvents_PushEvent(CommandFlashSecondary);
        target = SecondaryColor;
    } else {
        QOREvents_PushEvent(CommandFlashPrimary);
    }
    // Bytes become 0..1, so 51 gives 0.2. Only the three colour channels are written.
    if (target)
        for (int c = 0; c < 3; ++c) target[c] = float(p[c]) / 255.0f;
    // The colourised brush image is the brush image tinted with the primary
    // colour; left as it was, the next stroke would paint the old tint.
    if (target == PrimaryColor && Project) {
        Project->CreateColorizedBrushImage();
        Project->InvalidateOverlay();
    }
    QOREvents_PushEvent(CommandRefreshToolPanel);
    return true;
}

// ============================================================================
// [SECTION] Texture grabber
// ============================================================================

TKSN_TextureGrabberBrush::TKSN_TextureGrabberBrush()
{
    SetName("%s", Lang.GetText(898));
    SetHint("%s", Lang.GetText(899));
    IconName = "GrabTexture";
    Flags &= ~(KSN_TOOL_MIRRORED_INPUT | KSN_TOOL_SYMMETRIC);
    PickUnlitColors = true;
    Freehand = false;
    Feather = 0.1f;
}

void TKSN_TextureGrabberBrush::UpdateParameters()
{
    AddPercentParameter(Lang.GetText(1466), Lang.GetText(1467), &Feather, 0.0f, 1.0f);
    AddBoolParameter(Lang.GetText(1468), Lang.GetText(1469), &Freehand);
    AddBoolParameter(Lang.GetText(998), Lang.GetText(999), &PickUnlitColors);
}

bool TKSN_TextureGrabberBrush::OnMotion(TKSN_Mesh*, TKSN_Viewport*, float x, float y)
{
    // Points are stored in normalised units even with Freehand off; the release and the outline
    // then ignore them. They stay in the list until the next press deletes them.
    Points->Add(new TKSN_Brush_Point(x, y, 1.0f, 0));
    return true;
}

bool TKSN_TextureGrabberBrush::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float x,
                                       float y)
{
    // The base gets the event first here, so it sees a press even in a viewport that the next test
    // refuses.
    if (!TKSN_Brush::OnMouse(mesh, viewport, button, state, x, y)) return false;
    if (!ShowsMapChannel(viewport, state)) return false;
    if (state == 0) {
        ClearPoints(*Points);
        return true;
    }
    if (state != 1 || !Project) return true;

    // 3.-5. The box in viewport pixels, rows from the bottom.
    int x0 = int(viewport->UtoX(PressX)), x1 = int(viewport->UtoX(x));
    int y0 = int(viewport->VtoY(-PressY)), y1 = int(viewport->VtoY(-y));
    // Sorting the ends makes a drag in any direction give the same box.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    // With Freehand on but no motion recorded, the grab falls back to the box from press to
    // release.
    const bool loop = Freehand && Points->Count() > 0;
    if (loop) {
        // The box starts inside out, so the first point replaces all four limits. The loop
        // replaces the press and release box completely.
        x0 = y0 = 1 << 30;
        x1 = y1 = -(1 << 30);
        for (TKSN_Brush_Point* p : *Points) {
            const int c = int(viewport->UtoX(p->X)), r = int(viewport->VtoY(-p->Y));
            x0 = std::min(x0, c);
            x1 = std::max(x1, c);
            y0 = std::min(y0, r);
            y1 = std::max(y1, r);
        }
    }
    TKSN_RenderSetup* cache = viewport->renderSetup.get();
    // This test also covers source below, because KSN_PickSourceImage returns null only when there
    // is no cache.
    if (!cache) return false;
    TQORImageMap& lit = cache->RenderedImage;
    // Clamped to the viewport and to the cached picture, whichever is smaller.
    const int width = std::min(int(viewport->WindowWidth), lit.GetWidth());
    const int height = std::min(int(viewport->WindowHeight), lit.GetHeight());
    if (width <= 0 || height <= 0) return false;
    // The sizes must be known to be positive by now, since std::clamp needs a lower limit no
    // greater than the upper. A box wholly outside shrinks to one line: 850..900 in a width of 800
    // becomes 799..799, and the size test below refuses it.
    x0 = std::clamp(x0, 0, width - 1);
    x1 = std::clamp(x1, 0, width - 1);
    y0 = std::clamp(y0, 0, height - 1);
    y1 = std::clamp(y1, 0, height - 1);
    // Both ends belong to the box, so columns 10 to 12 give w = 3.
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    if (w <= 1 || h <= 1) return false;
    // The alpha is read from the fourth byte of each lit pixel, so no other format will do.
    if (lit.GetBytesPerPixel() != 4) return false;

    // 6.-7. Colour from the chosen plane, alpha from the lit one.
    TQORImageMap* source = KSN_PickSourceImage(viewport, PickUnlitColors);
    const unsigned char* litPixels = lit.GetPixels();
    const unsigned char* colour = source->GetPixels();
    if (!litPixels || !colour) return false;
    const int sbpp = source->GetBytesPerPixel(), sw = source->GetWidth(), lw = lit.GetWidth();
    auto* grab = static_cast<unsigned char*>(QORalloc(uint64_t(w) * uint64_t(h) * 4));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            // The two planes can differ in width, so each needs its own index. Column 5 of row 2
            // is pixel 2053 in a plane 1024 wide but 1605 in one 800 wide.
            const size_t at = size_t(r + y0) * size_t(sw) + size_t(c + x0);
            const size_t litAt = size_t(r + y0) * size_t(lw) + size_t(c + x0);
            unsigned char* o = grab + (size_t(r) * size_t(w) + size_t(c)) * 4;
            for (int k = 0; k < 3; ++k) o[k] = colour[at * size_t(sbpp) + size_t(k)];
            o[3] = litPixels[litAt * 4 + 3];
        }

    // 8. The loop cuts the box down; it is tested unclamped.
    if (loop) {
        std::vector<TKSN_FreehandPoint> polygon;
        for (TKSN_Brush_Point* p : *Points) polygon.push_back({viewport->UtoX(p->X), viewport->VtoY(-p->Y)});
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                unsigned char* o = grab + (size_t(r) * size_t(w) + size_t(c)) * 4;
                // A pixel that is already transparent can't change, so the costly polygon test is
                // skipped.
                if (o[3] == 0) continue;
                const float at[2] = {float(c + x0), float(r + y0)};
                float dist = 1e30f;
                // Only the alpha is cleared; the colour stays in the buffer. The distance that the
                // test hands back is not used.
                if (!KSN_Freehand_PointInsidePolygon(polygon.data(), int(polygon.size()), at, dist)) o[3] = 0;
            }
    }

    // 9.-10. The new brush image, feathered.
    Project->CreateBrushFromData(grab, w, h, 4, Project->GetCurrentTextureBrushImage());
    Project->InvalidateTiledPixels();
    const int radius = KSN_TextureGrabFeatherRadius(w, h, Feather);
    if (TKSN_TextureBrushImage* image = Project->GetCurrentTextureBrushImage()) {
        // Colours are bled before the alpha is blurred, over the same radius, so that pixels which
        // gain alpha from the blur have a bled colour to show.
        image->BleedColorsInNullAlphaZone(radius);
        image->BlurAlphaMap(radius);
    }
    // Feathering changed the image after it was created, so the images derived from it are made
    // again. With radius 0 this step is skipped.
    if (radius != 0) {
        Project->CreateColorizedBrushImage();
        Project->CreateCheckeredBrushImage();
    }
    QOREvents_PushEvent(CommandRefreshMainWindow);
    return true;
}
