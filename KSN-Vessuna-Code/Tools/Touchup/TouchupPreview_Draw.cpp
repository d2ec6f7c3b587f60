// Drawing of the stroke preview: the per-pixel preview (OnDraw), the
// coverage overlay (OnDrawGeneric), the cursor with the brush image and the
// clone's cross-hairs (see TouchupPreview.h). Every pixel's colour comes
// from the blend type's rule in TouchupPreviewRules; this file only plots.
#include "TouchupPreview.h"

#include <GL/gl.h>

#include <algorithm>

#include "KSN_Application.h"
#include "KSN_Layer.h"
#include "KSN_MapLayer.h"
#include "KSN_Project.h"
#include "KSN_TouchupBrush.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "OverlayWorkhorse.h"
#include "QORVirtualMemory.h"
#include "TouchupPreviewRules.h"
#include "TouchupStroke.h"

namespace {

// Draws the stroke so far over the rendered view. OnDraw picks the path: the cursor alone unless
// button and state are both 0, the plain coverage tint of OnDrawGeneric, or one GL point per
// covered pixel in the blend type's colour. Both painting paths refresh Project->PaintOverlay from
// the worker under one shared timer and plot only when that image has the size of the view they
// draw into. DrawBrushShapeEtc follows the pixels so that cross-hairs, brush image and outline lie
// on top.
constexpr double FetchInterval = 0.1;   // seconds between two fetches of the worker's overlay
constexpr int BlendBlur = 2;
constexpr int BlendClone = 33;

bool AltOnlyNow() { return IsAltHeldRightNow() && !IsShiftHeldRightNow() && !IsCtrlHeldRightNow(); }

// Pixel-space drawing over the viewport (0..W by 0..H); restored by the
// destructor so the panel's own matrices survive.
struct TPixelSpace {
    // One unit becomes one pixel and row 0 lies at the bottom edge, so a plane's column and row
    // can be plotted unscaled.
    TPixelSpace(int W, int H)
    {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0.0, double(W), 0.0, double(H), -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
    }
    // Each matrix mode has its own stack, so the order of the two pops is free; GL_MODELVIEW stays
    // the current mode.
    ~TPixelSpace()
    {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    // A copy's destructor would pop each stack a second time for a single push.
    TPixelSpace(const TPixelSpace&) = delete;
    TPixelSpace& operator=(const TPixelSpace&) = delete;
};

// The point of pixel (column, row): its centre, so it lands on that pixel.
inline void PlotAt(int c, int r) { glVertex2f(float(c) + 0.5f, float(r) + 0.5f); }

} // namespace

void TKSN_TouchupBrush::OnDraw(TKSN_Mesh*, TKSN_Viewport* viewport, float x, float y)
{
    static int32_t LastPointProcessed = 0;
    TQORVirtualMemory_AutoPauseResume pause(false);
    if (!viewport || !Project) return;
    if (!(MouseButton == 0 && MouseState == 0)) {
        DrawBrushShapeEtc(viewport, x, y);
        return;
    }
    // A locked axis keeps the press position from here on, for the overlay and the cursor alike;
    // the cursor-only return above still follows the pointer.
    if (LockX) x = PressX;
    if (LockY) y = PressY;
    if (DoDrawGenericOverlay()) {
        OnDrawGeneric(viewport, x, y);
        return;
    }

    // 5. The planes of the viewport's last render.
    int W = 0, H = 0;
    unsigned char *unlit = nullptr, *shade = nullptr;
    viewport->GetRenderedPixelInfo(&W, &H, nullptr, &unlit, nullptr, &shade);
    const int b = GetBlendType();
    if (b == BlendClone && AltOnlyNow()) OS.DebugMessage("A");

    // 7. and 8.
    Project->GenerateAffectedObjectsStencilIfNecessary();
    const unsigned char* stencil = Project->AffectedObjectsStencil.GetPixels();
    // One index built from W addresses every plane below, so an overlay of another size would be
    // read at the wrong rows or past its end.
    if (Project->PaintOverlay.GetWidth() != W || Project->PaintOverlay.GetHeight() != H) {
        OS.DebugMessage("The overlay is not the same size as the viewport");
        return;
    }

    // 9. The worker's overlay, at most every FetchInterval.
    OverlayFetched = true;
    // With draws 30 ms apart the reads are 0.03, 0.06, 0.09 and 0.12, so every fourth draw fetches
    // and restarts the timer.
    if (DoesUseWorkhorse() && TimeSinceLastGotDataFromOverlayWorkhorse.Read() > FetchInterval) {
        const bool colour = WorkhorseRequiresColorBlending();
        GetOverlayAlphaFromWorkhorse(&Project->PaintOverlay, nullptr, colour ? &OverlayColorImage : nullptr,
                                     colour ? &OverlayColorAlpha : nullptr, LastPointProcessed, false, false);
        TimeSinceLastGotDataFromOverlayWorkhorse.Start();
    }
    // Taken after the fetch, which is handed this image and may change its pixels.
    const unsigned char* overlay = Project->PaintOverlay.GetPixels();

    // 10. and 11.
    float rgba[4];
    GetBrushColor4(rgba);
    TTouchupPreviewFrame frame;
    TouchupPreviewStrengths(rgba[3], GetStrength(), frame);
    // The top group gets a current layer, so the preview and the stroke agree on one.
    StrokeMapLayer();

    // 12. and 13.
    const auto fits = [&](TQORImageMap& image, int depth) {
        // Depth matters as much as size: the loop steps by a fixed 4 or 1 bytes, so a shallower
        // image would be overrun.
        return image.GetWidth() == W && image.GetHeight() == H && image.GetBytesPerPixel() == depth;
    };
    const unsigned char* A = fits(OverlayColorImage, 4) ? OverlayColorImage.GetPixels() : nullptr;
    const unsigned char* colourAlpha = fits(OverlayColorAlpha, 1) ? OverlayColorAlpha.GetPixels() : nullptr;
    // The lit render serves only as a stand-by: its fourth byte supplies p.B when the worker's
    // alpha plane does not fit.
    const unsigned char* lit = viewport->renderSetup && fits(viewport->renderSetup->RenderedImage, 4)
                                   ? viewport->renderSetup->RenderedImage.GetPixels()
                                   : nullptr;
    const unsigned char* G = GetBackroundGridOverlayPixels(viewport);
    // Either colourAlpha or lit is enough, but every other plane is required. G is tested before
    // the grid image's size, so that image is not touched when there are no grid pixels.
    if (!A || !unlit || !shade || !stencil || !overlay || !G || (!colourAlpha && !lit) ||
        BackgroundGridOverlayImage->GetWidth() != W || BackgroundGridOverlayImage->GetHeight() != H ||
        Project->AffectedObjectsStencil.GetWidth() != W || Project->AffectedObjectsStencil.GetHeight() != H) {
        OnDrawGeneric(viewport, x, y);
        return;
    }
    // Blur takes the coverage tint even with all planes present. A fetch made above has restarted
    // the timer, so OnDrawGeneric does not normally fetch again.
    if (b == BlendBlur) {
        OnDrawGeneric(viewport, x, y);
        return;
    }

    // 15. Every covered pixel in its rule's colour.
    frame.BrushImage = UseBrushImage();
    // Only this type gets the grid flag and secondary colour. Components are truncated and masked,
    // not clamped: 0.5 gives 127, 2.0 gives 510 & 255 = 254, and no SecondaryColor gives black.
    if (b == 34) {
        frame.EraseShowsGrid = touchup_preview::EraseShowsGrid();
        for (int c = 0; c < 3; ++c)
            frame.Secondary[c] = uint8_t(int(255.0f * (SecondaryColor ? SecondaryColor[c] : 0.0f)) & 255);
    }
    const TTouchupPreviewRule rule = TouchupPreviewRuleFor(b);
    if (b == 0) {
        OS.DebugMessage("EEE- C");
        OS.DebugMessage("EEE- C-1");
    }
    {
        // The inner block ends the pixel space before the cursor is drawn, which takes x and y in
        // view coordinates.
        TPixelSpace space(W, H);
        // The rule's result is already the final colour, so it replaces the pixel instead of
        // mixing with it.
        glDisable(GL_BLEND);
        glPointSize(1.0f);
        glBegin(GL_POINTS);
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                // For W = 800, column 10 of row 2 is index 1610: byte 4830 of the unlit plane and
                // byte 6440 of the 4-byte planes.
                const size_t at = size_t(r) * size_t(W) + size_t(c);
                // Pixels outside the stencil or without coverage get no point and keep what the
                // view already shows.
                if (!stencil[at] || !overlay[at]) continue;
                TTouchupPreviewPixel p;
                p.U = unlit + at * 3;
                p.L = shade[at];
                p.o = overlay[at];
                p.s = stencil[at];
                p.A = A + at * 4;
                p.B = colourAlpha ? colourAlpha[at] : lit[at * 4 + 3];
                p.G = G + at * 4;
                uint8_t out[3];
                // out starts uninitialised, so a rule has to write all three bytes.
                rule(frame, p, out);
                glColor3ubv(out);
                PlotAt(c, r);
            }
        glEnd();
    }
    if (b == 0) OS.DebugMessage("EEE- C-2");

    // 16. and 17.
    DrawBrushShapeEtc(viewport, x, y);
    if (!IsGeometric) DrawPath(viewport, x, y, 0.0f, false, false, LastPointProcessed);
}

// Tints coverage without the stencil or the rendered planes, which is why OnDraw can fall back to
// it. It asks the worker for coverage only and takes its size from the window.
void TKSN_TouchupBrush::OnDrawGeneric(TKSN_Viewport* viewport, float x, float y)
{
    static int32_t LastPointProcessed = 0;
    if (!viewport || !Project) return;
    // The flag forces a fetch on the first call even if the timer has not run out.
    if (TimeSinceLastGotDataFromOverlayWorkhorse.Read() > FetchInterval || !OverlayFetched) {
        OverlayFetched = true;
        if (DoesUseWorkhorse())
            GetOverlayAlphaFromWorkhorse(&Project->PaintOverlay, nullptr, nullptr, nullptr, LastPointProcessed, false,
                                         false);
        TimeSinceLastGotDataFromOverlayWorkhorse.Start();
    }
    const int W = viewport->WindowWidth, H = viewport->WindowHeight;
    TQORImageMap& overlayImage = Project->PaintOverlay;
    if (overlayImage.GetWidth() != W || overlayImage.GetHeight() != H) return;
    const unsigned char* overlay = overlayImage.GetPixels();
    if (overlay) {
        uint8_t ramp[256];
        touchup_preview::GenericAlphaRamp(ramp);
        uint8_t colours[256][3];
        const float* base = App ? App->warmSelectionColor : nullptr;
        // The table is indexed by the ramped alpha, not by raw coverage, so colour and opacity
        // change together. Without App every entry stays red.
        for (int i = 0; i < 256; ++i) {
            float c[3] = {1.0f, 0.0f, 0.0f};
            if (App) App->GetSelectionColor(c, float(i) / 255.0f, base);
            for (int k = 0; k < 3; ++k) colours[i][k] = uint8_t(int(255.0f * c[k]));
        }
        TPixelSpace space(W, H);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBegin(GL_POINTS);
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                const uint8_t a = ramp[overlay[size_t(r) * size_t(W) + size_t(c)]];
                // Alpha 0 would leave the pixel unchanged under this blend function, so the point
                // is saved.
                if (a == 0) continue;
                glColor4ub(colours[a][0], colours[a][1], colours[a][2], a);
                PlotAt(c, r);
            }
        glEnd();
        glDisable(GL_BLEND);
    }
    DrawBrushShapeEtc(viewport, x, y);
}

// Clone with Alt alone puts solid cross-hairs at the pointer in place of the outline. Otherwise,
// once the offset is known, faint ones mark the source: pointer 0.2 with offset -0.5 marks -0.3.
void TKSN_TouchupBrush::DrawBrushShapeEtc(TKSN_Viewport* viewport, float x, float y)
{
    const bool altOnly = AltOnlyNow();
    bool outline = true;
    if (GetBlendType() == BlendClone) {
        if (altOnly) {
            OS.DebugMessage("A");
            DrawReferenceCrossHairs(viewport, x, y, false);
            outline = false;
        } else if (CloneOffsetDetermined) {
            DrawReferenceCrossHairs(viewport, x + CloneOffsetU, y + CloneOffsetV, true);
        }
    }
    // Hiding the brush shape drops the image and outline, but the clone's cross-hairs are already
    // drawn by now.
    if (!ShowBrushShape) return;
    if (CanDisplayBrushImage()) DisplayBrushImage(viewport, x, y);
    if (outline) DrawBrushShape(viewport, x, y, nullptr);
}

void TKSN_TouchupBrush::DisplayBrushImage(TKSN_Viewport* viewport, float x, float y)
{
    if (!viewport || !Project) return;
    const int W = viewport->WindowWidth, H = viewport->WindowHeight;
    // View coordinates -1..1 become pixels: in a window 800 wide, x = -1 gives 0, 0 gives 400 and
    // 1 gives 800.
    const int px = int((x + 1.0f) * float(W) / 2.0f), py = int((y + 1.0f) * float(H) / 2.0f);
    if (Project->PreviewBrushTipTexture == 0) return;
    const int w = Project->BrushStamp.GetWidth(), h = Project->BrushStamp.GetHeight();
    TPixelSpace space(W, H);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, Project->PreviewBrushTipTexture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // With GL's default modulate mode, white keeps the texture's colours and the strength scales
    // its alpha.
    glColor4f(1.0f, 1.0f, 1.0f, GetStrength());
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    // The halves are integer divisions, so a stamp 33 wide spans px - 16 to px + 16, a quad of 32
    // pixels.
    glVertex2i(px - w / 2, py - h / 2);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2i(px + w / 2, py - h / 2);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2i(px + w / 2, py + h / 2);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2i(px - w / 2, py + h / 2);
    glEnd();
    // Left enabled, texturing would also colour the points and lines drawn later.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

// With both matrices at identity, x and y are read directly as -1..1 across the view.
void DrawReferenceCrossHairs(TKSN_Viewport* viewport, float x, float y, bool faint)
{
    if (!viewport) return;
    // An aspect of 2 gives a vertical arm of 0.025; zero or less counts as 1, which avoids
    // dividing by zero.
    const float d = 0.05f / (viewport->Aspect > 0.0f ? viewport->Aspect : 1.0f);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const float alpha = faint ? 0.5f : 1.0f;
    if (faint) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    for (int pass = 0; pass < 2; ++pass) {
        const float grey = pass == 0 ? 0.0f : 1.0f;
        glLineWidth(pass == 0 ? 3.0f : 1.0f);
        glColor4f(grey, grey, grey, alpha);
        glBegin(GL_LINES);
        glVertex2f(x + 0.05f, y);
        glVertex2f(x - 0.05f, y);
        glVertex2f(x, y - d);
        glVertex2f(x, y + d);
        glEnd();
    }
    // Line width is not part of the pushed matrices, so it is reset by hand.
    glLineWidth(1.0f);
    if (faint) glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
