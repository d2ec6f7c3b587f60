// The projection brush and its snapshot file pair (see KSN_ProjectionBrush.h).
#include "KSN_ProjectionBrush.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KSN_Parameter.h"
#include "KSN_Project.h"
#include "KSN_Renderer4.h"
#include "KSN_RenderSetup.h"
#include "KSN_Viewport.h"
#include "QORImage.h"
#include "QORLanguage.h"
#include "QORMemory.h"
#include "QORString.h"
#include "TouchupSource.h"

namespace {

// Touches only the four corner pixels of a tightly packed image with four bytes per pixel. For w =
// 4 and h = 3 the pixel indices are 0, 3, 8 and 11; in an image one pixel wide or high some
// indices coincide and the same pixel is simply written twice. A null buffer or an empty size is
// left alone, which also keeps w - 1 and h - 1 from going negative.
void SetCornerPixels(unsigned char* pixels, int w, int h, const unsigned char* rgba, bool alphaOnly)
{
    if (!pixels || w <= 0 || h <= 0) return;
    const size_t corners[4] = {0, size_t(w - 1), size_t(h - 1) * size_t(w), size_t(h - 1) * size_t(w) + size_t(w - 1)};
    for (size_t at : corners) {
        unsigned char* p = pixels + at * 4;
        if (alphaOnly) {
            p[3] = rgba[3];
        } else {
            for (int k = 0; k < 4; ++k) p[k] = rgba[k];
        }
    }
}

// Function-local state of the command callback, for the whole run.
struct TSnapshotDialogs {
    // The folder in which the next dialog opens: the documents folder at first, then the parent of
    // the file chosen last.
    std::filesystem::path InitialPath;
    // Set by the snapshot command alone, so it stays empty until a save dialog has been accepted
    // in this run.
    std::filesystem::path LastFileName;
    bool MessageGiven = false;
    // Makes the documents folder lookup a single attempt; if it fails, InitialPath stays empty
    // until a dialog is accepted.
    bool Started = false;
};
TSnapshotDialogs& Dialogs()
{
    static TSnapshotDialogs d;
    return d;
}

} // namespace

std::filesystem::path KSN_SnapshotImagePath(const std::filesystem::path& chosen)
{
    std::filesystem::path image = chosen;
    // Only the last extension is exchanged: "head.v2.jpg" becomes "head.v2.PNG", and a name
    // without an extension gains one.
    image.replace_extension(".PNG");
    return image;
}

std::filesystem::path KSN_SnapshotInfoPath(const std::filesystem::path& image)
{
    // Appended rather than exchanged, so "Head.PNG" gives "Head.PNG.info".
    return std::filesystem::path(image.string() + ".info");
}

bool KSN_TakeProjectionSnapshot(TKSN_Viewport* viewport, const std::filesystem::path& image)
{
    if (!viewport) return false;
    // The touch-up renderer the strokes use; the snapshot's render stays in
    // its set-up until the next touch-up render.
    if (!Touchup_Renderer4) {
        // Both objects are created together on first use and kept in the globals, so testing the
        // renderer alone is enough to know that the set-up exists as well.
        Touchup_Renderer4 = new TKSN_Renderer4();
        Touchup_RendererSetup4 = new TKSN_RenderSetup();
    }
    // A render still running from a stroke would read the set-up half-changed.
    Touchup_Renderer4->CancelRender();
    TKSN_RenderSetup& setup = *Touchup_RendererSetup4;
    // Must come before the assignments below, which replace some of the defaults it fills in.
    setup.InitializeDefaults(viewport);
    setup.UseLighting = IncludeLightingInOverlay;
    if (IncludeLightingInOverlay) OS.WarningMessageNoRepeat("%s", Lang.GetText(1644));
    setup.RenderingType = KSN_RENDERING_SOFTWARE;
    setup.ViewMode = KSN_VIEWMODE_CURRENT_MAP_LAYER;
    // No completion callback is wanted, because this function waits for the render and reads the
    // picture itself.
    setup.OnRenderComplete = nullptr;
    // The product is truncated to whole pixels: a 1000 x 601 window at a multiplier of 1.5 renders
    // at 1500 x 901. The size goes into the set-up's own viewport, and the window sizes of the
    // user's viewport stay as they are.
    const int w = int(float(viewport->WindowWidth) * ProjectionMultiplier);
    const int h = int(float(viewport->WindowHeight) * ProjectionMultiplier);
    setup.Viewport.WindowWidth = w;
    setup.Viewport.WindowHeight = h;
    Touchup_Renderer4->RenderImage(&setup);
    // RenderedImage may be read only after this wait, since the render runs on its own thread.
    Touchup_Renderer4->WaitForCompletion();

    TQORImageMap& picture = setup.RenderedImage;
    // The four-byte test matters because SetCornerPixels steps through the buffer four bytes at a
    // time.
    if (picture.GetWidth() <= 0 || picture.GetHeight() <= 0 || picture.GetBytesPerPixel() != 4 || !picture.GetPixels()) {
        OS.ErrorMessage("Cannot save the snapshot \"%s\": nothing was rendered.", image.string().c_str());
        return false;
    }
    static constexpr unsigned char kBlack[4] = {0, 0, 0, 255};
    SetCornerPixels(picture.GetPixels(), picture.GetWidth(), picture.GetHeight(), kBlack, false);
    // Returning here, before the info file is opened, is what keeps a failed image from leaving an
    // .info behind.
    if (!SaveMapToFile(image.string().c_str(), picture.GetPixels(), picture.GetWidth(), picture.GetHeight(), true)) {
        OS.ErrorMessage("Cannot save the snapshot \"%s\".", image.string().c_str());
        return false;
    }
    // Without the info file the image is still usable; the camera is not restored.
    if (FILE* info = std::fopen(KSN_SnapshotInfoPath(image).string().c_str(), "w")) {
        viewport->SaveToStream_Text(info, true);
        std::fclose(info);
    }
    return true;
}

bool KSN_ReloadProjectionSnapshot(TKSN_Viewport* viewport, const std::filesystem::path& image)
{
    if (!Project || !viewport) return false;
    // Read once first: the project's loader drops the brush image when it fails.
    unsigned char* probe = nullptr;
    int w = 0, h = 0;
    // The decoded pixels serve only as proof that the file can be read; this function owns them
    // and frees them at once.
    if (!GetMapFromFileAtItsSize(image.string().c_str(), &probe, &w, &h, false)) {
        OS.ErrorMessage("Cannot read the snapshot \"%s\".", image.string().c_str());
        return false;
    }
    QORfree(probe);
    if (!Project->LoadBrushFromFile(image.string().c_str())) {
        OS.ErrorMessage("Cannot read the snapshot \"%s\".", image.string().c_str());
        return false;
    }
    // The colours of the corners stay and only their alpha becomes zero. A brush image with
    // another pixel depth keeps its corners.
    if (TKSN_TextureBrushImage* brush = Project->GetCurrentTextureBrushImage())
        if (brush->GetBytesPerPixel() == 4 && brush->GetPixels()) {
            static constexpr unsigned char kClear[4] = {0, 0, 0, 0};
            SetCornerPixels(brush->GetPixels(), brush->GetWidth(), brush->GetHeight(), kClear, true);
        }
    // Runs after the corner change, so that it works on the brush image with its transparent
    // corners.
    Project->CreateColorizedBrushImage();
    // Without an .info file the camera stays where it is and the reload still counts as
    // successful.
    if (FILE* info = std::fopen(KSN_SnapshotInfoPath(image).string().c_str(), "r")) {
        viewport->LoadFromStream_Text(info);
        std::fclose(info);
    }
    Project->OnFinishedNavigating(false);
    Project->OnAllViewportsChanged();
    // Given at most once per run, and only after an image has really been loaded.
    if (!Dialogs().MessageGiven) {
        Dialogs().MessageGiven = true;
        OS.WarningMessageNoRepeat("%s", Lang.GetText(1673));
    }
    return true;
}

TKSN_ProjectionBrush::TKSN_ProjectionBrush()
{
    SetName("%s", "Projection Brush");
    SetHint("%s", "Projection Brush");
    IconName = "Projection";
}

void TKSN_ProjectionBrush::UpdateParameters()
{
    TKSN_ColorBrush::UpdateParameters();
    AddPercentParameter(Lang.GetText(1651), Lang.GetText(1652), &ProjectionMultiplier, 1.0f, 10.0f);
    AddBoolParameter(Lang.GetText(1645), Lang.GetText(1646), &IncludeLightingInOverlay);
    // The last argument is the command number that CommandCB receives: 0 for the snapshot, 1 for
    // the reload.
    AddButtonParameter(Lang.GetText(1647), Lang.GetText(1648), CommandCB, 0);
    AddButtonParameter(Lang.GetText(1649), Lang.GetText(1650), CommandCB, 1);
}

// Every path returns false, even after a successful snapshot or reload, so the result says nothing
// about whether the command worked.
bool TKSN_ProjectionBrush::CommandCB(TQOREvent* event)
{
    if (!KSN_GetListParameterTool<TKSN_ProjectionBrush>(event) || !Project) return false;
    TSnapshotDialogs& d = Dialogs();
    if (!d.Started) {
        d.Started = true;
        std::string documents;
        if (TOS::GetDocumentsPath(documents)) d.InitialPath = documents;
    }
    // The OS layer's dialogs fill fixed buffers; the paths live on as paths.
    std::vector<char> out(TOS_PATH_BUFFER, '\0'), folder(TOS_PATH_BUFFER, '\0');
    const std::string initial = d.InitialPath.string();
    // A path exactly as long as the buffer is refused too, because one zero must remain behind the
    // copied text to end it.
    if (initial.size() >= folder.size()) return false;
    std::copy(initial.begin(), initial.end(), folder.begin());
    TKSN_Viewport* viewport = Project->GetCurrentViewport();

    switch (event->GetCommand()) {
    case 0: {
        if (!OS.ExecuteSaveFileDialog(out.data(), folder.data(), "PNG Files", "PNG", "Projection.png", true))
            return false;
        // From here on only the normalised name is used, so a name typed with another extension is
        // still saved and remembered as ".PNG".
        const std::filesystem::path image = KSN_SnapshotImagePath(out.data());
        d.InitialPath = image.parent_path();
        d.LastFileName = image;
        KSN_TakeProjectionSnapshot(viewport, image);
        return false;
    }
    case 1: {
        // Offers the last snapshot's file name, without its folder. Reloading a different file
        // does not change this suggestion.
        const std::string name = d.LastFileName.filename().string();
        if (!OS.ExecuteOpenFileDialog(out.data(), folder.data(), "PNG Files", "PNG", name.c_str(), true)) return false;
        const std::filesystem::path image = out.data();
        d.InitialPath = image.parent_path();
        KSN_ReloadProjectionSnapshot(viewport, image);
        return false;
    }
    default: return false;
    }
}
