// The viewport commands (259-314): making a viewport current, standard and
// copied orientations, locking, framing, the look-at point, the mouse wheel,
// display and viewing modes, layouts and maximising, refreshes, flashing, the
// two pan scrollers (live variables) and the real-time drawing bracket.
//
// The target panel of a command is the viewport panel its owner names, else
// the main window's current panel; its viewport is the target viewport.
#include "KestruneEvents.h"

#include "GuiDropDown.h"
#include "GuiGauge.h"
#include "GuiButton.h"
#include "KSN_Application.h"
#include "KSN_Gui_MainWindow.h"
#include "KSN_MainWindow_Panels.h"
#include "KSN_Mesh.h"
#include "KSN_Navigator.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_ViewportOptionsWindow.h"
#include "KSN_ViewportPanel.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORGL.h"
#include "QORLanguage.h"
#include "QORMaterialMapSource.h"
#include "QORString.h"
#include "QORglut.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Carries out viewport commands by finding a panel or viewport, changing it, and telling the
// project what to refresh. Kestrune_Events_ViewportCB filters the id range and requires a project,
// so the helpers below use Project without testing it. Navigation helpers such as Orientation and
// FrameOne check the locks, call NavSetupUndo before they move the view, and finish with
// OnFinishedNavigating. Some commands queue others: a refused navigation asks for 279, a scroller
// for 298, and leaving view mode 4 for 303. Project->InteractiveMotion and the window's
// MaximizedViewportPanel carry state from one command to the next.
TKSN_ViewportPanel* PanelFromOwner(TQOREvent* event)
{
    return dynamic_cast<TKSN_ViewportPanel*>(event->GetOwnerID() ? __GetThingyFromID(event->GetOwnerID()) : nullptr);
}

// An owner that is not a viewport panel fails the cast and falls through to the current panel. The
// result is null when there is no main window either.
TKSN_ViewportPanel* TargetPanel(TQOREvent* event)
{
    if (TKSN_ViewportPanel* panel = PanelFromOwner(event)) return panel;
    return MainWindow ? MainWindow->GetCurrentViewportPanel() : nullptr;
}

// A true result means the viewport is locked and the caller must stop. The queued 279 carries the
// viewport's id, not a panel's, and flashes the orientation control of the panel showing it.
bool LockedResponse(TKSN_Viewport* viewport)
{
    if (!viewport->IsLocked()) return false;
    QOREvents_PushEvent(new TQOREvent(nullptr, viewport->GetID(), 279));
    OS.WarningMessage(Lang.GetText(1461), viewport->GetName());
    return true;
}

void PushPanelCommand(TKSN_ViewportPanel* panel, int command)
{
    QOREvents_PushEvent(new TQOREvent(nullptr, panel->GetID(), command));
}

// Multiplies a point by a 4x4 matrix that keeps its translation in elements 12 to 14: an identity
// matrix with m[12] = 5 takes (1, 2, 3) to (6, 2, 3). There is no divide by w. The output must not
// be the input array, because p is read again for each component.
void Transform(const float* m, const float* p, float* out)
{
    for (int c = 0; c < 3; ++c) out[c] = m[c] * p[0] + m[4 + c] * p[1] + m[8 + c] * p[2] + m[12 + c];
}

// The project's objects that have a mesh and that the project may affect.
std::vector<TKSN_Object*> AffectableMeshObjects()
{
    // The project hands over a fresh list that is freed on return; the objects in it are not owned
    // here.
    std::vector<TKSN_Object*> out;
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> list(Project->GetObjectList());
    if (!list) return out;
    for (TKSN_Object* object : *list)
        if (object && object->Mesh && Project->CanAffectObject(object)) out.push_back(object);
    return out;
}

// The framing style (-1: nothing to frame) and its message text.
int ChooseFraming(int& text)
{
    const std::vector<TKSN_Object*> objects = AffectableMeshObjects();
    const int n = int(objects.size());
    int selected = 0;
    const bool shift = MainWindow && MainWindow->IsShiftHeld();
    // Holding Shift skips the count, so the whole object or all objects are framed even though
    // vertices are selected.
    if (!shift)
        for (TKSN_Object* object : objects) selected += object->Mesh->GetSelectedVertexCount();
    if (selected > 0) {
        text = 1186;
        return KSN_FRAME_SELECTION;
    }
    // A single affectable object is framed as the object whatever FrameMode says; with several,
    // FrameMode 1 is needed.
    if (Project->FrameMode == 1 || n == 1) {
        text = 1187;
        return KSN_FRAME_OBJECT;
    }
    if (n > 0) {
        text = 1188;
        return KSN_FRAME_ALL;
    }
    // The text stays as the caller set it, so callers must test the style before they use it.
    return -1;
}

// Handles 269, which clones the view of viewport 0, and the six standard views 270 to 275. A false
// result means the view was not changed.
bool Orientation(TQOREvent* event, int command)
{
    // These two commands are refused while a mouse press is still held on a node.
    if ((command == 269 || command == 270) && MainWindow && MainWindow->GetOnMouseDownNode()) return false;
    TKSN_ViewportPanel* panel = TargetPanel(event);
    TKSN_Viewport* viewport = panel ? panel->GetViewport() : nullptr;
    if (!viewport) return false;
    // Cloning skips the lock warning, but the navigation lock below still applies to it.
    if (command != 269 && LockedResponse(viewport)) return false;
    if (viewport->IsNavLocked()) return false;
    NavSetupUndo(viewport);
    // The standard views use consecutive texts: 270 gives 991 and 275 gives 996.
    OS.PrintMessageNoRepeat("%s", Lang.GetText(command == 269 ? 1454 : 991 + (command - 270)));
    const bool autoView = event->intParameters[0] == 1;
    switch (command) {
    case 269: viewport->CloneViewport(0, autoView); break;
    case 270: viewport->SetToFront(autoView); break;
    case 271: viewport->SetToBack(autoView); break;
    case 272: viewport->SetToLeft(autoView); break;
    case 273: viewport->SetToRight(autoView); break;
    case 274: viewport->SetToTop(autoView); break;
    // Only 275 arrives here, because the dispatcher sends nothing outside 269 to 275.
    default: viewport->SetToBottom(autoView); break;
    }
    Project->OnSingleViewportChanged(viewport);
    Project->OnFinishedNavigating(command == 269);
    PushPanelCommand(panel, 279);
    return true;
}

// The wheel either steps one tool parameter or zooms. The first enabled mode among strength, size,
// density and hardness takes it, and zooming gets its turn only when all four are off.
bool MouseWheel(TQOREvent* event)
{
    TKSN_ViewportPanel* panel = TargetPanel(event);
    TKSN_Viewport* viewport = panel ? panel->GetViewport() : nullptr;
    if (!viewport || !App) return false;
    const int wheel = event->intParameters[0];
    // Each pair lists the step-up id first and belongs to the entry of flags at the same index.
    static const int pairs[4][2] = {{105, 106}, {103, 104}, {107, 108}, {109, 110}};
    static const int flags[4] = {1, 2, 3, 4};   // strength, size, density, hardness in mouseWheelModes
    for (int i = 0; i < 4; ++i) {
        if (!App->mouseWheelModes[flags[i]]) continue;
        if (wheel != 0) {
            auto* e = new TQOREvent(KestruneEvents_CommandCB, 0, wheel > 0 ? pairs[i][0] : pairs[i][1]);
            // Marks the step as coming from the wheel, so the tool command scales it by the wheel
            // sensitivity instead of using the fixed key step.
            e->intParameters[0] = 1;
            QOREvents_PushEvent(e);
        }
        // Returns even for a wheel value of 0, so an enabled parameter mode keeps the event away
        // from the zoom.
        return true;
    }
    if (!App->mouseWheelModes[0] || wheel == 0) return true;
    // The settings file may hold any number; past 0..1 the step would turn
    // the zoom round or make it infinite.
    const float s = std::clamp(App->mouseWheelSensitivity, 0.0f, 1.0f);
    // The factor runs from 2 at sensitivity 0 to 1.05 at sensitivity 1; 0.5 gives 1.525. Wheel up
    // uses the reciprocal, so one step up and one step down cancel out.
    const float f = 1.05f * s + 2.0f * (1.0f - s);
    const float factor = wheel > 0 ? 1.0f / f : f;
    if (App->zoomViewTool) {
        OS.PrintMessageNoRepeat("%s", Lang.GetText(983));
        TKSN_ZoomView::PerformZoom(viewport, factor, viewport->XtoU(float(event->GetX())),
                                   viewport->YtoV(float(event->GetY())));
    }
    return true;
}

// Marks maps, display lists and mesh data as changed first, then sends the project's own change
// notices, so that what is rebuilt starts from invalidated data.
void RefreshEverything()
{
    OS.PrintMessageNoRepeat("%s", Lang.GetText(1597));
    if (std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(Project->GetMapList()); maps)
        for (TQORMaterialMapSource* map : *maps) Project->OnWholeMapChanged(map);
    TKSN_glDisplayList::InvalidateAll();
    // The list is freed at the end of this statement, while the objects stay with the project.
    if (std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList()); objects)
        for (TKSN_Object* object : *objects)
            if (object && object->Mesh) object->Mesh->InvalidateAllInOSpace();
    Project->OnAllViewportsChanged();
    Project->OnFullSurfaceChanged();
    Project->OnMapLayerChanged();
    Project->OnMapTopologyChanged();
    Project->OnSymmetrySettingsChanged(true);
    Project->AfterFullSelection(true);
    Project->ClearFlashSelection();
}

// Frames the target viewport and refuses when it is locked. With nothing to frame the view stays,
// but the navigation is still finished and the result is true.
bool FrameOne(TQOREvent* event)
{
    TKSN_ViewportPanel* panel = TargetPanel(event);
    TKSN_Viewport* viewport = panel ? panel->GetViewport() : nullptr;
    if (!viewport) return false;
    if (LockedResponse(viewport)) return false;
    if (viewport->IsNavLocked()) return false;
    NavSetupUndo(viewport);
    int text = 0;
    const int style = ChooseFraming(text);
    if (style >= 0) {
        // A 1 in intParameters[0] asks for framing without the message.
        if (event->intParameters[0] != 1) OS.PrintMessage("%s", Lang.GetText(text));
        viewport->FrameView(Project->GetCurrentObject(), TKSN_Framing_Style(style));
    }
    Project->OnFinishedNavigating(false);
    return true;
}

// The style is chosen once and applied to every shown viewport. Viewports locked for navigation
// are passed over without a warning, and the others are still framed.
bool FrameShown(TQOREvent* event)
{
    int text = 0;
    const int style = ChooseFraming(text);
    for (TKSN_Viewport* viewport : App->viewports) {
        if (!viewport || !viewport->shown || viewport->IsNavLocked()) continue;
        NavSetupUndo(viewport);
        if (style < 0) continue;
        if (event->intParameters[0] != 1) OS.PrintMessageNoRepeat("%s", Lang.GetText(text));
        viewport->FrameView(Project->GetCurrentObject(), TKSN_Framing_Style(style));
    }
    Project->OnFinishedNavigating(false);
    return true;
}

// Changes one coordinate of the look-at point and keeps the other two. The axis is 0, 1 or 2 and
// also indexes the packed vertex coordinates, so it must stay in that range.
bool CentreLookAt(TQOREvent* event, int axis, bool toZero)
{
    TKSN_ViewportPanel* panel = TargetPanel(event);
    TKSN_Viewport* viewport = panel ? panel->GetViewport() : nullptr;
    if (!viewport) return false;
    float lookAt[3];
    viewport->GetLookAt(lookAt);
    if (toZero) {
        lookAt[axis] = 0.0f;
    } else {
        // Nothing to centre on when no affectable object has a mesh: the look-at stays.
        float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
        bool any = false;
        for (TKSN_Object* object : AffectableMeshObjects()) {
            TKSN_Mesh* mesh = object->Mesh.get();
            // Resolved vertices are preferred, with the base vertices as fallback; a mesh with
            // neither is skipped.
            const float* points = mesh->resolvedVertices ? mesh->resolvedVertices : mesh->baseVertices;
            if (!points) continue;
            for (int v = 0; v < mesh->vertexCount; ++v) {
                low = std::min(low, points[3 * v + axis]);
                high = std::max(high, points[3 * v + axis]);
                any = true;
            }
        }
        // Leaves before NavSetupUndo, so a command that moves nothing does not prepare an undo.
        if (!any) return true;
        // This is the middle of the extent, not the average of the vertices: coordinates -1, 0 and
        // 5 give 2.
        lookAt[axis] = 0.5f * (low + high);
    }
    NavSetupUndo(viewport);
    viewport->SetLookAt(lookAt, nullptr, 0.0f, false);
    panel->OnViewOrGeometryChanged();
    // The "(Auto)" views follow the main one, as after a mouse navigation.
    Project->ProcessAutoViewports();
    return true;
}

// A layout that hides the current viewport hands the work to the main one,
// which every layout shows: the view keys and the tools would otherwise act
// on a viewport nobody sees.
void KeepTheCurrentViewportInSight()
{
    TKSN_Viewport* current = Project->GetCurrentViewport();
    // Viewport 0 takes over only if it is shown itself; otherwise the current viewport stays.
    if (current && !current->shown && App && App->viewports[0] && App->viewports[0]->shown)
        Project->SetCurrentViewport(App->viewports[0]);
}

// Works as a switch. With no panel maximised the target is popped and remembered; otherwise the
// remembered panel is pushed back, whichever panel the command names.
bool Maximise(TQOREvent* event)
{
    TKSN_ViewportPanel* panel = TargetPanel(event);
    if (!MainWindow || !panel) return true;
    TKSN_MainWindow& w = *MainWindow;
    if (TKSN_Viewport* viewport = panel->GetViewport(); viewport && Project->GetCurrentViewport() != viewport)
        Project->SetCurrentViewport(viewport);
    for (TKSN_ViewportPanel* p : w.ViewportPanels)
        if (p) p->OnViewOrGeometryChanged();
    TGui_Node* moved = nullptr;
    if (!w.MaximizedViewportPanel) {
        w.MaximizedViewportPanel = panel;
        panel->Pop();
        moved = panel;
    } else {
        // Kept in a local because the window's pointer is cleared before the panel is used again
        // below.
        moved = w.MaximizedViewportPanel;
        moved->Push();
        w.MaximizedViewportPanel = nullptr;
    }
    moved->KeepOnTop = false;
    Project->OnAllViewportsChanged();
    w.UpdateViewports();
    KestruneEvents_PostRedisplay();
    return true;
}

// Acts only on a panel named by the owner; unlike most commands here, it does not fall back to the
// current one.
bool ViewingMode(TQOREvent* event)
{
    TKSN_ViewportPanel* panel = PanelFromOwner(event);
    if (!panel) return false;
    // In project mode 3 the lowest view mode is 3, so an index of 0, 1 or 2 is raised to 3. The
    // event itself is changed, and the lines below read the corrected index.
    if (Project->GetMode() == 3 && event->GetIndex() < 3) event->SetIndex(3);
    // Recorded only on entering mode 4. Asking for 4 twice would otherwise store 4 as the mode to
    // return to, and command 295 could not leave it.
    if (event->GetIndex() == 4 && panel->ViewMode != 4) panel->PreviousViewMode = panel->ViewMode;
    if (Project->SpecialDisplayMode != 0) Project->SetSpecialDisplayMode(0);
    panel->ViewMode = event->GetIndex();
    return true;
}

// The viewport of 307 and 308: the owner panel's, else the current one (no panel then).
TKSN_Viewport* DisplayTarget(TQOREvent* event, TKSN_ViewportPanel*& panel)
{
    // The panel is handed back as null when the current viewport is used, and RefillDisplayMenus
    // then does nothing.
    panel = PanelFromOwner(event);
    return panel ? panel->GetViewport() : Project->GetCurrentViewport();
}

void RefillDisplayMenus(TKSN_ViewportPanel* panel)
{
    if (panel) UpdateDisplayModeMenu(panel, panel->DisplayOptions);
}

void OptionsWindowMenus()
{
    if (auto* w = MainWindow ? dynamic_cast<TKSN_ViewportOptionsWindow*>(MainWindow->ViewportOptionsWindow) : nullptr)
        w->UpdateMenus();
}

// Looks for the wanted name among the displayable channels, ignoring case. An unknown or missing
// name leaves the channel and display mode alone, but the menus and views are still refreshed.
bool ChannelMaps(TQOREvent* event)
{
    TKSN_ViewportPanel* panel = nullptr;
    TKSN_Viewport* viewport = DisplayTarget(event, panel);
    if (!viewport) return false;
    if (Project->SpecialDisplayMode != 0) Project->SetSpecialDisplayMode(0);
    const char* wanted = event->GetStringParameter(0);
    for (const std::string& name : KSN_DisplayableChannelNames()) {
        if (!wanted || QORstrcmpi(name.c_str(), wanted) != 0) continue;
        // Stores the list's spelling rather than the event's, cut to fit the fixed array with its
        // terminating zero.
        std::snprintf(viewport->materialChannelName, sizeof viewport->materialChannelName, "%s", name.c_str());
        viewport->DisplayMode = 3;
        OS.PrintMessageNoRepeat(Lang.GetText(1497), name.c_str());
        break;
    }
    if (Project->GetSpecialDisplayMode() == 1) Project->ToggleSpecialDisplayMode(1);
    RefillDisplayMenus(panel);
    Project->OnMapTopologyChanged();
    OptionsWindowMenus();
    Project->OnSingleViewportChanged(viewport);
    return true;
}

bool DisplayMode(TQOREvent* event)
{
    TKSN_ViewportPanel* panel = nullptr;
    TKSN_Viewport* viewport = DisplayTarget(event, panel);
    if (!viewport) return false;
    if (Project->SpecialDisplayMode != 0) Project->SetSpecialDisplayMode(0);
    const int mode = event->intParameters[0];
    // Only a real change to mode 1, 2 or 4 is announced; text 1497 is the format that receives the
    // mode's name.
    if (mode != viewport->DisplayMode && (mode == 1 || mode == 2 || mode == 4))
        OS.PrintMessageNoRepeat(Lang.GetText(1497), Lang.GetText(mode == 1 ? 1133 : mode == 2 ? 1134 : 1135));
    viewport->DisplayMode = mode;
    RefillDisplayMenus(panel);
    OptionsWindowMenus();
    Project->OnFullSurfaceChanged();
    Project->OnSingleViewportChanged(viewport);
    return true;
}

// Exchanges a scroll gauge's value with the look-at point. The event names the viewport in
// idParameters[0] and the gauge as its dispatcher; mode 0 reads the offset from the world centre
// along the view's own axis, and mode 1 writes it.
bool PanScroller(TQOREvent* event, bool horizontal)
{
    auto* viewport = dynamic_cast<TKSN_Viewport*>(__GetThingyFromID(event->idParameters[0]));
    auto* gauge = dynamic_cast<TGui_Gauge*>(event->dispatcherID ? __GetThingyFromID(event->dispatcherID) : nullptr);
    if (!viewport || !gauge) return false;
    // A gauge whose minimum and maximum coincide has nothing to scroll, so neither reading nor
    // writing takes place.
    if (std::fabs(double(gauge->Maximum) - double(gauge->Minimum)) < 1e-30) return true;
    if (event->operationMode != 0 && event->operationMode != 1) return true;
    float lookAt[3], l[3];
    viewport->GetLookAt(lookAt);
    Transform(viewport->RotationMatrix, lookAt, l);
    const float* c = Project->WorldCentre;
    if (event->operationMode == 0) {
        // The vertical sign is turned round, and the write below turns it back: with l[1] = 3 and
        // c[1] = 1 the gauge reads -2, and writing -2 gives 1 + 2 = 3.
        event->floatParameters[0] = horizontal ? l[0] - c[0] : -(l[1] - c[1]);
        return true;
    }
    const float v = event->floatParameters[0];
    // Only the scrolled axis takes the new value; the other two keep the rotated look-at
    // coordinates.
    const float local[3] = {horizontal ? v + c[0] : l[0], horizontal ? l[1] : c[1] - v, l[2]};
    float next[3];
    // The transpose of a rotation is its inverse, so this takes the point back to world axes.
    Transform(viewport->TransposedRotationMatrix, local, next);
    viewport->SetLookAt(next, Project->WorldCentre, Project->SceneRadius, true);
    QOREvents_PushEvent(new TQOREvent(nullptr, viewport->GetID(), 298));
    return true;
}

// Always moves the current viewport, whatever the event's owner is. The look-at point goes through
// the combined matrix, is shifted there and comes back through the inverse, so the offsets are in
// the units of that transformed space.
bool Pan(TQOREvent* event)
{
    TKSN_Viewport* viewport = Project->GetCurrentViewport();
    if (!viewport) return false;
    float lookAt[3], s[3], next[3];
    viewport->GetLookAt(lookAt);
    Transform(viewport->CombinedMatrix, lookAt, s);
    s[0] += event->floatParameters[0];
    s[1] += event->floatParameters[1];
    Transform(viewport->InverseCombinedMatrix, s, next);
    viewport->SetLookAt(next, Project->WorldCentre, Project->SceneRadius, true);
    // The flag is not cleared here; among the drawing commands, 262 clears it, and so does 265 in
    // special display mode 2.
    Project->InteractiveMotion = true;
    Project->OnSingleViewportChanged(viewport);
    Project->ProcessAutoViewports();
    return true;
}

// Begin, update and end of interactive drawing, once for normal views (260 to 262) and once for
// tiling (263 to 265), which counts as active in special display mode 2. InteractiveMotion
// remembers an open bracket between the commands.
bool RealTimeDrawing(int command)
{
    static const char* const lines[6] = {"eBeginRealTimeDrawing",          "eUpdateRealTimeDrawing",
                                         "eEndRealTimeDrawing",            "eBeginRealTimeDrawingForTiling",
                                         "eUpdateRealTimeDrawingForTiling", "eEndRealTimeDrawingForTiling"};
    bool& flag = Project->InteractiveMotion;
    const bool tiling = Project->SpecialDisplayMode == 2;
    // The names are indexed by command minus 260, so only ids 260 to 265 may be passed in.
    auto debug = [&] { OS.DebugMessage("%s", lines[command - 260]); };
    switch (command) {
    case 260:
        // A second begin inside an open bracket does nothing, which spares a needless refresh of
        // all viewports.
        if (!flag) {
            debug();
            flag = true;
            Project->OnAllViewportsChanged();
        }
        break;
    case 261:
        if (flag) {
            debug();
            Project->OnAllViewportsChanged();
        }
        break;
    case 262:
        // The end does not test the flag: it clears it and refreshes even without a matching
        // begin.
        debug();
        flag = false;
        Project->OnAllViewportsChanged();
        break;
    case 263:
        if (!flag && tiling) {
            debug();
            flag = true;
            Project->OnAllViewportsChanged();
        }
        break;
    case 264:
        // With tiling on, the viewports are refreshed whether or not a bracket is open; the
        // bracket only adds the debug line. With tiling off, the tiled pixels are just marked
        // invalid.
        if (flag && tiling) {
            debug();
            Project->OnAllViewportsChanged();
        } else if (!tiling) {
            Project->TiledPixelsValid = false;
        } else {
            Project->OnAllViewportsChanged();
        }
        break;
    default:
        if (tiling) {
            debug();
            flag = false;
            Project->OnAllViewportsChanged();
        }
        break;
    }
    return true;
}

void FlashOrientation(TKSN_ViewportPanel* panel)
{
    if (!panel || !panel->OrientationOptions) return;
    panel->OrientationOptions->Flash(false);
    if (panel->OrientationOptions->Box) panel->OrientationOptions->Box->Flash(false);
}

} // namespace

// The result is false for a null event, an id outside 260 to 313, a missing project, or a command
// that found no target or was refused. Otherwise it is true, even when there was nothing to
// change.
bool Kestrune_Events_ViewportCB(TQOREvent* event)
{
    if (!event) return false;
    const int command = event->GetCommand();
    if (command < 260 || command > 313) return false;
    if (!Project) return false;
    TKSN_MainWindow* w = GetMainWindow();
    switch (command) {
    case 260: case 261: case 262: case 263: case 264: case 265: return RealTimeDrawing(command);
    case 266: return Pan(event);
    case 267: {
        TKSN_ViewportPanel* panel = PanelFromOwner(event);
        if (!panel) return false;
        if (panel->OrientationOptions) UpdateOrientationOptionDDB(panel->OrientationOptions, panel);
        return true;
    }
    case 268: {
        TKSN_ViewportPanel* panel = TargetPanel(event);
        TKSN_Viewport* viewport = panel ? panel->GetViewport() : nullptr;
        if (!viewport) return false;
        if (viewport->IsLocked())
            viewport->Unlock();
        else
            viewport->Lock();
        return true;
    }
    case 269: case 270: case 271: case 272: case 273: case 274: case 275: return Orientation(event, command);
    case 276: {
        TKSN_ViewportPanel* panel = TargetPanel(event);
        if (!panel) return false;
        panel->Flash(false);
        return true;
    }
    case 277:
        if (w)
            for (TKSN_ViewportPanel* p : w->ViewportPanels)
                if (p) p->Flash(false);
        return true;
    case 278: {
        TKSN_ViewportPanel* panel = w ? w->GetCurrentViewportPanel() : nullptr;
        if (panel && panel->DisplayOptions) {
            panel->DisplayOptions->Flash(false);
            if (panel->DisplayOptions->Box) panel->DisplayOptions->Box->Flash(false);
        }
        return true;
    }
    case 279: {
        TKSN_ViewportPanel* panel = PanelFromOwner(event);
        // The owner may also be a viewport, as in the request LockedResponse queues. That
        // viewport's panel is then used; any other owner means the current panel.
        if (!panel && w) {
            auto* viewport = dynamic_cast<TKSN_Viewport*>(__GetThingyFromID(event->GetOwnerID()));
            panel = viewport ? w->GetViewportPanelFromViewport(viewport) : w->GetCurrentViewportPanel();
        }
        if (!panel) return false;
        FlashOrientation(panel);
        return true;
    }
    case 280: return MouseWheel(event);
    case 281: Project->OnFinishedNavigating(false); return true;
    case 282: Project->OnFinishedNavigating(true); return true;
    case 283: RefreshEverything(); return true;
    case 284: return FrameOne(event);
    case 285: return FrameShown(event);
    case 286: case 287: case 288: {
        TKSN_ViewportPanel* panel = TargetPanel(event);
        TKSN_Viewport* viewport = panel ? panel->GetViewport() : nullptr;
        if (!viewport) return false;
        NavSetupUndo(viewport);
        // The ids 286 to 288 become framing styles 0 to 2 by subtraction, so their order must
        // match the values of TKSN_Framing_Style.
        viewport->FrameView(Project->GetCurrentObject(), TKSN_Framing_Style(command - 286));
        Project->OnFinishedNavigating(false);
        return true;
    }
    case 289: case 290: case 291: return CentreLookAt(event, command - 289, false);
    case 292: case 293: case 294: return CentreLookAt(event, command - 292, true);
    // Takes every panel in view mode 4 back to the mode it had before, by queueing 303 with the
    // remembered index. A redraw is requested only if at least one panel needed it.
    case 295: {
        if (!w) return true;
        bool pushed = false;
        for (TKSN_ViewportPanel* p : w->ViewportPanels) {
            if (!p || p->ViewMode != 4) continue;
            auto* e = new TQOREvent(nullptr, p->GetID(), 303);
            e->SetIndex(p->PreviousViewMode);
            QOREvents_PushEvent(e);
            pushed = true;
        }
        if (pushed) KestruneEvents_PostRedisplay();
        return true;
    }
    // These ids are accepted without any action.
    case 296: case 297: case 304: case 313: return true;
    case 298: {
        auto* viewport = dynamic_cast<TKSN_Viewport*>(__GetThingyFromID(event->GetOwnerID()));
        TKSN_ViewportPanel* panel = viewport && w ? w->GetViewportPanelFromViewport(viewport) : nullptr;
        // The panel is told when it shows the viewport; a viewport without a panel is reported to
        // the project instead.
        if (panel)
            panel->OnViewOrGeometryChanged();
        else if (viewport)
            Project->OnSingleViewportChanged(viewport);
        KestruneEvents_PostRedisplay();
        return true;
    }
    case 299:
        Project->OnAllViewportsChanged();
        if (w)
            for (TKSN_ViewportPanel* p : w->ViewportPanels)
                if (p) p->OnViewOrGeometryChanged();
        KestruneEvents_PostRedisplay();
        return true;
    case 300: {
        TKSN_ViewportPanel* panel = PanelFromOwner(event);
        if (!panel) return false;
        if (TKSN_Viewport* viewport = panel->GetViewport()) Project->SetCurrentViewport(viewport);
        return true;
    }
    case 301:
        if (w && App) {
            App->viewportLayout = event->GetIndex();
            // A new layout ends any maximised state, so the next 302 maximises again instead of
            // restoring a panel.
            w->MaximizedViewportPanel = nullptr;
            // Layout 5 sets up a fixed arrangement: viewport 0 stops being automatic, while 1, 2
            // and 3 become automatic top, left and back views.
            if (event->GetIndex() == 5) {
                if (App->viewports[0]) App->viewports[0]->SetAutoView(false);
                if (App->viewports[1]) App->viewports[1]->SetToTop(true);
                if (App->viewports[2]) App->viewports[2]->SetToLeft(true);
                if (App->viewports[3]) App->viewports[3]->SetToBack(true);
            }
            w->UpdateViewports();
            // Goes by the shown flags as they stand after UpdateViewports, so it must follow that
            // call.
            KeepTheCurrentViewportInSight();
        }
        Project->OnFinishedNavigating(false);
        return true;
    case 302: return Maximise(event);
    case 303: return ViewingMode(event);
    // Changes nothing; the result only tells whether the owner is a viewport panel.
    case 305: return PanelFromOwner(event) != nullptr;
    case 306:
        if (w) w->OnCurrentViewportChanged();
        return true;
    case 307: return ChannelMaps(event);
    case 308: return DisplayMode(event);
    // Sets the display mode of the current panel's viewport like 308, but without a message,
    // without leaving a special display mode and without a full surface refresh.
    case 309: {
        TKSN_ViewportPanel* panel = w ? w->GetCurrentViewportPanel() : nullptr;
        TKSN_Viewport* viewport = panel ? panel->GetViewport() : nullptr;
        if (!viewport) return false;
        viewport->DisplayMode = event->intParameters[0];
        RefillDisplayMenus(panel);
        OptionsWindowMenus();
        Project->OnSingleViewportChanged(viewport);
        return true;
    }
    case 310: return PanScroller(event, true);
    case 311: return PanScroller(event, false);
    case 312:
        // Frames the current object in all viewports, hidden ones included. Without a current
        // object only the refresh below happens.
        if (TKSN_Object* object = Project->GetCurrentObject(); object && App)
            for (TKSN_Viewport* viewport : App->viewports)
                if (viewport) viewport->FrameView(object, KSN_FRAME_OBJECT);
        Project->OnAllViewportsChanged();
        return true;
    default: return true;
    }
}
