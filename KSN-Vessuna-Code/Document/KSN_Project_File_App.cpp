// The application's side of the project file and of the swap of projects
// (see KSN_Project_File_Internal.h).
#include "KSN_Project_File_Internal.h"

#include <cstring>

#include "KSN_Application.h"
#include "GuiTheme.h"
#include "KSN_Viewport.h"
#include "QORLanguage.h"
#include "QORglut.h"

namespace {

// Moves settings and viewport state between a project file and the application object, and can put
// the earlier state back when a load fails. The plain getters and setters work directly on App and
// fall back to fixed values or do nothing while it is null; access by index goes through a lookup
// that gives null outside 0..3. TKSN_FileAppState has to be constructed before a load changes
// anything, since its constructor takes the copy that Restore writes back. PrepareViewportsForLoad
// has to run before viewport blocks are read, because FinishSwap later trusts the Loaded flags.
TKSN_Viewport* ViewportOf(int index) { return (App && index >= 0 && index < 4) ? App->viewports[index] : nullptr; }

// Everything a failed load must give back: the viewport's own Copy plus what
// belongs to the window layout and the load itself.
void CopyViewportState(TKSN_Viewport& to, TKSN_Viewport& from)
{
    // Passed through "%s" because SetName takes a format: a percent sign in the name must stay
    // plain text.
    to.SetName("%s", from.GetName());
    to.Copy(&from);
    // Both the snapshot and Restore use this function, so a field added here is saved and put back
    // alike.
    to.layerMask1 = from.layerMask1;
    to.layerMask2 = from.layerMask2;
    to.furtherMask1 = from.furtherMask1;
    to.furtherMask2 = from.furtherMask2;
    to.layer.IsMainViewportSettings = from.layer.IsMainViewportSettings;
    to.standardView = from.standardView;
    to.renderedSceneStatus = from.renderedSceneStatus;
    to.shown = from.shown;
    to.Loaded = from.Loaded;
}

} // namespace

// The -1 given without an application is the value FinishSwap treats as no configuration.
int KSN_FileApp_GetViewportConfiguration() { return App ? App->viewportLayout : -1; }

void KSN_FileApp_SetViewportConfiguration(int configuration)
{
    if (App) App->viewportLayout = configuration;
}

// Hands out the live array, so writing through the pointer changes the application at once;
// without one, callers share a static identity matrix.
float* KSN_FileApp_OrientationMatrix()
{
    static float none[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return App ? App->baseOrientationMatrix : none;
}

int KSN_FileApp_GetSelectionType() { return App ? int(App->selectionType) : 0; }

// Only 1 selects polygons; 0 or an unexpected value such as 7 falls back to vertices.
void KSN_FileApp_SetSelectionType(int type)
{
    if (App) App->SetSelectionType(type == 1 ? eSelectionType_Polygon : eSelectionType_Vertex);
}

// Any nonzero index means the second colour. The fallback is black.
float* KSN_FileApp_BackgroundColor(int index)
{
    static float none[2][3] = {};
    if (!App) return none[index ? 1 : 0];
    return index ? App->textureGridColor2 : App->textureGridColor1;
}

// An empty slot or an index outside 0..3 also counts as success, so it does not fail the save.
bool KSN_FileApp_SaveViewport(FILE* file, int index, bool current)
{
    TKSN_Viewport* viewport = ViewportOf(index);
    if (!viewport) return true;
    // The flag is what the reader makes current again; only the project
    // knows which viewport the user works in now.
    viewport->Current = current;
    return viewport->SaveToStream_Text(file, true);
}

// With no such viewport nothing is read, and the file position stays where it was.
void KSN_FileApp_LoadViewport(FILE* file, int index)
{
    if (TKSN_Viewport* viewport = ViewportOf(index)) viewport->LoadFromStream_Text(file);
}

void KSN_FileApp_CleanTemporaryMemory()
{
    if (App) App->CleanTemporaryMemory();
}

void KSN_FileApp_PrepareViewportsForLoad()
{
    for (int i = 0; i < 4; ++i)
        if (TKSN_Viewport* viewport = ViewportOf(i)) {
            // A flag left from the previous project would let FinishSwap pick a viewport this load
            // never read.
            viewport->Loaded = false;
            viewport->SetAutoView(false);
            viewport->Unlock();
            viewport->CopyViewportIndex = -1;
        }
}

void KSN_FileApp_NameViewportsAfterLoad()
{
    for (int i = 0; i < 4; ++i)
        if (TKSN_Viewport* viewport = ViewportOf(i)) {
            // Slot 0 gets its text alone; the others append their slot number, so slot 2 ends in "
            // 2".
            if (i == 0) viewport->SetName("%s", Lang.GetText(120));
            else viewport->SetName("%s %d", Lang.GetText(121), i);
            if (viewport->renderSetup) viewport->renderSetup->InvalidateBackgroundGrid();
        }
    // Static, so one call serves all viewports, and it runs even without an application.
    TKSN_RenderSetup::InvalidateBackgroundPattern();
}

bool KSN_FileApp_ViewportShown(int index)
{
    TKSN_Viewport* viewport = ViewportOf(index);
    return viewport && viewport->shown;
}

void KSN_FileApp_UseDefaultSettings()
{
    if (!App) return;
    // Comes before the loop below, so the display mode and channel land on the viewports as the
    // reset leaves them.
    App->ResetViewports();
    App->perVertexSymmetry = true;
    App->useSymmetry = true;
    App->autoCentre = true;
    App->snapToClosestVertex = false;
    // The size comes from the theme's array, which must not be larger than the colour it is copied
    // into.
    std::memcpy(App->textureGridColor1, QORglutWigits_DefaultBackgroundColor, sizeof QORglutWigits_DefaultBackgroundColor);
    std::memcpy(App->textureGridColor2, QORglutWigits_DefaultBackgroundColorB, sizeof QORglutWigits_DefaultBackgroundColorB);
    for (TKSN_Viewport* viewport : App->viewports)
        if (viewport) {
            viewport->DisplayMode = 3;
            std::snprintf(viewport->materialChannelName, sizeof viewport->materialChannelName, "%s", "Color");
        }
}

// Only once the window exists: the cursor belongs to its canvas, and a
// project read or written without one (a converter, a test) has none.
void KSN_FileApp_SetWaitCursor(bool wait)
{
    if (!FramePtr) return;
    if (wait)
        QORglutWaitCursor();
    else
        QORglutShowCursor();
}

struct TKSN_FileAppState::TSnapshot {
    // Stays false when there was no application, which keeps Restore from writing these zero
    // defaults into one created later.
    bool HadApp = false;
    int ViewportLayout = 0;
    float Orientation[16] = {};
    float Background1[3] = {};
    float Background2[3] = {};
    // The order is per-vertex symmetry, symmetry, auto centre, snap; the constructor and Restore
    // must agree on it.
    bool Switches[4] = {};
    eSelectionType SelectionType = eSelectionType_Vertex;
    TKSN_Viewport* Viewports[4] = {};   // copies, owned
};

TKSN_FileAppState::TKSN_FileAppState() : Saved(std::make_unique<TSnapshot>())
{
    if (!App) return;
    TSnapshot& s = *Saved;
    s.HadApp = true;
    s.ViewportLayout = App->viewportLayout;
    std::memcpy(s.Orientation, App->baseOrientationMatrix, sizeof s.Orientation);
    std::memcpy(s.Background1, App->textureGridColor1, sizeof s.Background1);
    std::memcpy(s.Background2, App->textureGridColor2, sizeof s.Background2);
    s.Switches[0] = App->perVertexSymmetry;
    s.Switches[1] = App->useSymmetry;
    s.Switches[2] = App->autoCentre;
    s.Switches[3] = App->snapToClosestVertex;
    s.SelectionType = App->selectionType;
    for (int i = 0; i < 4; ++i)
        if (App->viewports[i]) {
            // Slots without a viewport keep a null copy, which Restore skips.
            s.Viewports[i] = KSN_NewViewport();
            CopyViewportState(*s.Viewports[i], *App->viewports[i]);
        }
}

// The snapshot holds raw pointers, so freeing it alone would leak the viewport copies.
TKSN_FileAppState::~TKSN_FileAppState()
{
    for (TKSN_Viewport*& copy : Saved->Viewports) {
        if (copy) KSN_DeleteViewport(copy);
        copy = nullptr;
    }
}

// Copies into the existing viewports instead of exchanging pointers, so the snapshot keeps its own
// copies until destruction.
void TKSN_FileAppState::Restore()
{
    const TSnapshot& s = *Saved;
    if (!App || !s.HadApp) return;
    App->viewportLayout = s.ViewportLayout;
    std::memcpy(App->baseOrientationMatrix, s.Orientation, sizeof s.Orientation);
    std::memcpy(App->textureGridColor1, s.Background1, sizeof s.Background1);
    std::memcpy(App->textureGridColor2, s.Background2, sizeof s.Background2);
    App->perVertexSymmetry = s.Switches[0];
    App->useSymmetry = s.Switches[1];
    App->autoCentre = s.Switches[2];
    App->snapToClosestVertex = s.Switches[3];
    App->SetSelectionType(s.SelectionType);
    for (int i = 0; i < 4; ++i)
        if (App->viewports[i] && s.Viewports[i]) CopyViewportState(*App->viewports[i], *s.Viewports[i]);
}

// Later matches overwrite earlier ones: if viewports 1 and 3 are both loaded and current, the
// result is 3. It only reports the index and leaves the Current flags as they are.
int KSN_FileApp_FinishSwap()
{
    if (!App) return -1;
    if (App->viewportLayout == -1) App->ResetViewports();
    int current = -1;
    for (int i = 0; i < 4; ++i)
        if (App->viewports[i] && App->viewports[i]->Loaded && App->viewports[i]->Current) current = i;
    return current;
}
