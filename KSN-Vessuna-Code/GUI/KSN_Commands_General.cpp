/*
 * Carries out the general commands: Kestrune_Events_GeneralCB reads the command number from the
 * event and either acts inside its switch or calls one of the helpers above it. The helpers reach
 * the scene through Project, the application's settings through App and the panels through
 * MainWindow, which the dispatcher tests for null before any helper uses it. Follow-up work, such
 * as the next run of the timing test, is not called directly but queued as a new command event
 * with Push. Longer jobs, such as copying groups or welding, check their objects first and change
 * the target meshes in place.
 */
#include "KSN_Commands_General.h"

#include "GuiButton.h"
#include "GuiGauge.h"
#include "GuiTheme.h"
#include "GuiWindow.h"
#include "KSN_Application.h"
#include "KSN_CR2ExportWindow.h"
#include "KSN_Gui_BrushBrowser.h"
#include "KSN_Gui_MainWindow.h"
#include "KSN_Gui_OptionPanels.h"
#include "KSN_MainWindow_Panels.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_ObjReader.h"
#include "KSN_ObjWeld.h"
#include "KSN_Project.h"
#include "KSN_Tool.h"
#include "KSN_ToolKinds.h"
#include "KSN_ToolList.h"
#include "KSN_Undo.h"
#include "KSN_Union.h"
#include "KestruneEvents.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORMemory.h"
#include "QORString.h"
#include "QORTimer.h"
#include "QORglut.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Both totals outlive a single run, because the timing test spreads its runs over many events; the
// window title shows the first divided by the second.
int PaintTimeTest_TotalMS = 0;
int PaintTimeTest_TotalCount = 0;

namespace {

// Null without a project, so a non-null result also proves that Project is set; callers rely on
// this when they use Project after testing the mesh alone.
TKSN_Mesh* CurrentMesh() { return Project ? Project->GetPolyMesh() : nullptr; }

// Queues a command instead of running it, so the caller finishes first. The event is allocated
// here and handed to the queue; it must not be touched or deleted afterwards.
void Push(int command, int int0 = 0)
{
    auto* e = new TQOREvent(KestruneEvents_CommandCB, 0, command);
    e->intParameters[0] = int0;
    QOREvents_PushEvent(e);
}

// An id of 0, an id that finds nothing and an id of an object of another type all give null, so
// callers need a single test.
template <class T>
T* FromID(uint32_t id)
{
    return id ? dynamic_cast<T*>(__GetThingyFromID(id)) : nullptr;
}

// Compares with the tab still showing, so it has to run before CurrentTab is assigned; afterwards
// the two would be equal and the button would never flash.
void FlashIfTabChanges(int tab, TGui_Button* button)
{
    if (MainWindow->CurrentTab != tab && button) button->Flash(false);
}

// [SECTION] Tabs

bool ShowManagerTab(TQOREvent* e)
{
    FlashIfTabChanges(1, MainWindow->ManagerTabButton);
    const int which = e->intParameters[0];
    // The event's first integer picks what gets selected: 1 takes the MorphUnions tree if there is
    // one and otherwise Objects, 2 takes Objects. Any other value just switches the tab and leaves
    // the selection alone.
    if (Project && (which == 1 || which == 2) && Project->Objects) {
        Project->Objects->collapsed = false;
        Project->ClearManagerSelections(nullptr);
        TKSN_TopTreeGroup* tree = Project->Objects;
        if (which == 1 && Project->MorphUnions) {
            Project->MorphUnions->collapsed = false;
            tree = Project->MorphUnions;
        }
        tree->SelectItem(tree->GetID(), false, false);
    }
    MainWindow->CurrentTab = 1;
    Push(441);
    return true;
}

// [SECTION] Start-up

// The environment object around the scene, when its two files are present.
void LoadEnvironmentObject()
{
    const std::string obj = QORFormat("%sData%cEnvironment.OBJ", OS.MainPath.c_str(), '/');
    const std::string map = QORFormat("%sData%cEnvironmentMap_Grey.BMP", OS.MainPath.c_str(), '/');
    // Tested before the old mesh is deleted, so a missing file leaves the environment object
    // already loaded in place.
    if (!TOS::FileExists(obj.c_str()) || !TOS::FileExists(map.c_str()) || !App) return;
    delete App->environmentMesh;
    auto* mesh = new TKSN_Mesh(nullptr);
    // Stored straight after the old mesh is deleted, so App does not hold a dangling pointer while
    // the new file is being read.
    App->environmentMesh = mesh;
    App->environmentMeshDeleter = [](TKSN_Mesh* m) { delete m; };
    mesh->ForceColorTextureDisplay = true;
    // The steps build on each other: geometry first, then its maps, then the preparation, then the
    // upload to OpenGL. If loading fails they are skipped, and App keeps the mesh as the loader
    // left it.
    if (LoadObjData(obj.c_str(), mesh, false)) {
        mesh->AfterRawBuild();
        mesh->ImportMapsAfterImportObject();
        mesh->PrepareForPainting();
        mesh->SendColorMapsToOpenGL();
    }
    Push(432);
}

// The order matters: the tool window is placed before UpdateSize, the splash window is centred
// after it, and `running` becomes true once the environment object has been dealt with.
bool StartUp()
{
    if (!App) return false;
    App->splashTimer.Start();
    TKSN_MainWindow& w = *MainWindow;
    if (w.SplashWindow) {
        w.SplashWindow->Execute();
    }
    // Keeps the tool window's right edge MarginX inside the main window: with a width of 1200, a
    // tool window of 300 and a margin of 10 it starts at x = 890.
    if (w.ToolWindow) w.ToolWindow->SetPosition(w.Width - w.ToolWindow->Width - w.MarginX, 70);
    w.UpdateSize();
    if (w.SplashWindow) {
        w.SplashWindow->Centre();
        w.SplashWindow->Show();
    }
    w.PrintHint(nullptr, Lang.GetText(176));
    LoadEnvironmentObject();
    App->running = true;
    OS.PrintMessage("%s", Lang.GetText(1695));
    OS.PrintMessage("%s", Lang.GetText(565));
    return true;
}

// [SECTION] Texture-coordinate smoothing

bool SmoothTextureCoordinates()
{
    TKSN_Mesh* mesh = CurrentMesh();
    if (!mesh) return false;
    const int tvCount = mesh->GetTVCount();
    // A mesh without texture coordinates counts as done, not as a failure; a missing mesh is the
    // case that answers false.
    if (tvCount <= 0) return true;
    // A vertex with more than one texture vertex lies on a UV seam: those
    // texture vertices only follow each other, so the seam keeps its shape.
    std::vector<char> seamFlags(size_t(tvCount), 0);
    // One weight per texture vertex, taken from the selection of the vertex it belongs to, so the
    // selection decides how strongly each coordinate is smoothed.
    std::vector<float> weights(size_t(tvCount), 0.0f);
    // The first texture vertex met for each vertex, -1 while none has been seen.
    std::vector<int> first(size_t(mesh->GetVCount()), -1);
    for (int p = 0; p < mesh->GetPCount(); ++p) {
        const TQORPolygon& poly = mesh->Polygons[p];
        for (int k = 0; k < poly.Count; ++k) {
            const int v = poly.Points[k].V, vt = poly.Points[k].VT;
            // A corner without a texture vertex has nothing to smooth, and a negative or too large
            // index must not reach the arrays below.
            if (v < 0 || vt < 0 || vt >= tvCount) continue;
            weights[size_t(vt)] = mesh->GetResolvedVSelect(v);
            // If vertex 5 is met with texture vertices 8, 8 and 12, the first is stored, the
            // second matches it and changes nothing, and the third marks both 8 and 12. A later 20
            // would mark 8 again and 20.
            int& f = first[size_t(v)];
            if (f < 0)
                f = vt;
            else if (f != vt)
                seamFlags[size_t(f)] = seamFlags[size_t(vt)] = 1;
        }
    }
    // Smooth_TVertex is given a plain bool array; a std::vector<bool> packs its bits and could not
    // supply one, so the flags are copied over from chars.
    std::unique_ptr<bool[]> seam(new bool[size_t(tvCount)]);
    for (int t = 0; t < tvCount; ++t) seam[size_t(t)] = seamFlags[size_t(t)] != 0;
    std::vector<float> copy(2 * size_t(tvCount));
    for (int pass = 0; pass < 100; ++pass) {
        // Taken anew for each pass, so Smooth_TVertex is handed the coordinates as they stood
        // before the pass, including those of texture vertices already moved in it. Without it the
        // result could depend on their numbering.
        std::copy(mesh->tVertices, mesh->tVertices + 2 * tvCount, copy.begin());
        for (int t = 0; t < tvCount; ++t) Smooth_TVertex(mesh, t, weights[size_t(t)], copy.data(), seam.get());
    }
    return true;
}

// [SECTION] Paint timing test

bool PaintTimingTest()
{
    TKSN_Mesh* mesh = CurrentMesh();
    if (!mesh || !App) return false;
    // Waits for OpenGL work issued earlier, which would otherwise be counted in this measurement.
    glFinish();
    TQORTimer timer;
    timer.Start();
    Project->BeforePaint(nullptr);
    // With another kind of tool nothing is painted, yet the run is still timed and counted.
    if (auto* brush = dynamic_cast<TKSN_PaintBrush*>(App->currentTool)) {
        for (float& c : App->paintColor) c = float(QORrandom(255)) / 255.0f;
        // Maps the random number to the range from -1 to 1: 0 gives -1, 50 gives 0 and 75 gives
        // 0.5. Both OnMouse calls below get the same point.
        const float fx = float(QORrandom(100)) / 50.0f - 1.0f, fy = float(QORrandom(100)) / 50.0f - 1.0f;
        TKSN_Viewport* viewport = Project->GetCurrentViewport();
        brush->OnMouse(mesh, viewport, 0, 0, fx, fy);
        brush->OnMouse(mesh, viewport, 0, 1, fx, fy);
    }
    // OpenGL may still be working when the calls return; waiting here brings the drawing itself
    // into the measured time.
    glFinish();
    timer.Stop();
    // Each run is cut to whole units before it is added: a reading of 0.0127 adds 12. AfterPaint
    // comes after the timer has stopped and is not part of the figure.
    PaintTimeTest_TotalMS += int(timer.Read() * 1000.0);
    ++PaintTimeTest_TotalCount;
    QORglutSetWindowTitle(
        QORFormat("Time = %.4f", double(PaintTimeTest_TotalMS) / double(PaintTimeTest_TotalCount)).c_str());
    Project->AfterPaint();
    // Queues the next run until the count reaches 100: the 99th run still asks for another, the
    // 100th does not. Going through the queue returns control to the event handling between runs.
    if (PaintTimeTest_TotalCount <= 99) Push(155);
    return true;
}

// [SECTION] Material-channel edits from the material editor

struct TChannelEdit {
    // Both pointers are borrowed from objects found by id for the length of one command; nothing
    // here frees them.
    TQORMaterialChannel* Channel = nullptr;
    TKSN_Mesh* Mesh = nullptr;
};

// Expects the material's id first, the mesh's id second and the channel's name as the first
// string. The edit may be used only after a true result, which also guarantees that Project is
// set.
bool FindChannelEdit(TQOREvent* e, TChannelEdit& edit)
{
    auto* material = FromID<TQORMaterial>(e->idParameters[0]);
    edit.Mesh = FromID<TKSN_Mesh>(e->idParameters[1]);
    const char* name = e->GetStringParameter(0);
    edit.Channel = material && name ? material->GetChannelFromName(name) : nullptr;
    return edit.Channel && edit.Mesh && Project;
}

// A channel that affects the subdivided render needs the mesh invalidated as a whole; for other
// channels it is enough to drop the display lists of the octree nodes.
void InvalidateForChannel(const TChannelEdit& edit)
{
    if (Project->DoesChannelInvalidateSubDRender(edit.Channel))
        edit.Mesh->InvalidateAllInOSpace();
    else
        edit.Mesh->InvalidateAllOctreeNodeDisplayLists();
}

// Handles the colour (168), the strength (170) and the offset (171) of a channel. The colour comes
// from a dialog, the other two from the gauge that sent the event.
bool ChannelEdit(TQOREvent* e, int command)
{
    TChannelEdit edit;
    if (!FindChannelEdit(e, edit)) return false;
    if (command == 168) {
        float colour[3];
        // The dialog writes to a local array, so cancelling leaves the channel's colour untouched;
        // the command still counts as handled.
        if (!OS.ExecuteColorDialog(colour, edit.Channel->Color)) return true;
        InvalidateForChannel(edit);
        std::copy(colour, colour + 3, edit.Channel->Color);
        Push(434);
        Push(299);
        return true;
    }
    // The gauge shows percent and the channel stores a fraction, so a gauge at 35 sets 0.35. A
    // dispatcher that is not a gauge ends the command before anything changes.
    auto* gauge = dynamic_cast<TGui_Gauge*>(__GetThingyFromID(e->dispatcherID));
    if (!gauge) return false;
    (command == 170 ? edit.Channel->Strength : edit.Channel->Offset) = gauge->GetValue() * 0.01f;
    InvalidateForChannel(edit);
    Push(299);
    // The displacement helpers are brought up to date for the strength alone; a new offset does
    // not call for it here.
    if (command == 170) edit.Mesh->UpdateDisplacementMapHelpers();
    return true;
}

// [SECTION] Copying groups and materials between the first two objects

// The first two top-level entries of the object tree (folders first, as the
// Manager tab shows them); a folder or an object without a mesh counts as
// missing, so the command reports it instead of working on the wrong thing.
bool FirstTwoObjects(TKSN_Mesh*& target, TKSN_Mesh*& source)
{
    // The first entry receives and the second gives. With a folder A and the objects B and C, the
    // entries are A and B: A has no mesh, so the destination is reported as missing although C
    // exists.
    target = source = nullptr;
    std::vector<TKSN_Thingy*> entries;
    if (Project && Project->Objects) {
        for (TKSN_TreeGroup* g = Project->Objects->GetChild(); g && entries.size() < 2; g = g->GetNext())
            entries.push_back(g);
        if (Project->Objects->items)
            for (TKSN_Thingy* t : *Project->Objects->items)
                if (entries.size() < 2) entries.push_back(t);
    }
    // Both casts accept null, so an empty entry, a folder and an object without a mesh all end as
    // null without separate tests.
    auto meshOf = [](TKSN_Thingy* t) -> TKSN_Mesh* {
        auto* object = dynamic_cast<TKSN_Object*>(t);
        return object ? dynamic_cast<TKSN_Mesh*>(object->Mesh.get()) : nullptr;
    };
    if (!entries.empty()) target = meshOf(entries[0]);
    if (entries.size() > 1) source = meshOf(entries[1]);
    if (!target) {
        OS.Message("%s", "Cannot find the destination object");
        return false;
    }
    if (!source) {
        OS.Message("%s", "Cannot find the source object");
        return false;
    }
    return true;
}

// The plain mean of the corners, not weighted by area: (0,0,0), (2,0,0), (2,2,0) and (0,2,0) give
// (1,1,0). An empty polygon gives the origin instead of dividing by zero.
void PolygonCentre(TKSN_Mesh* mesh, int p, float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    const TQORPolygon& poly = mesh->Polygons[p];
    if (poly.Count <= 0) return;
    // The resolved positions are used where the mesh has them, otherwise the base ones;
    // PolygonNormal makes the same choice, so centre and facing describe the same shape.
    const float* v = mesh->resolvedVertices ? mesh->resolvedVertices : mesh->baseVertices;
    for (int k = 0; k < poly.Count; ++k)
        for (int a = 0; a < 3; ++a) out[a] += v[3 * poly.Points[k].V + a];
    for (int a = 0; a < 3; ++a) out[a] /= float(poly.Count);
}

// The polygon's facing from its corners (Newell's sum), so a mesh whose
// cached normals are stale or missing still copies correctly.
void PolygonNormal(TKSN_Mesh* mesh, int p, float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    const TQORPolygon& poly = mesh->Polygons[p];
    const float* v = mesh->resolvedVertices ? mesh->resolvedVertices : mesh->baseVertices;
    // The modulo joins the last corner to the first. The result is not a unit vector: its length
    // is twice the area, so a 2 x 2 square running anticlockwise in the XY plane gives (0,0,8).
    // CopyGroups needs just the sign of the dot product.
    for (int k = 0; k < poly.Count; ++k) {
        const float* a = v + 3 * poly.Points[k].V;
        const float* b = v + 3 * poly.Points[(k + 1) % poly.Count].V;
        out[0] += (a[1] - b[1]) * (a[2] + b[2]);
        out[1] += (a[2] - b[2]) * (a[0] + b[0]);
        out[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
}

bool CopyGroups()
{
    TKSN_Mesh *target, *source;
    if (!FirstTwoObjects(target, source)) return false;
    // The target's own groups are discarded and the source's list is rebuilt in the same order, so
    // that the group numbers copied to the polygons below mean the same in both meshes.
    target->Groups2->Empty();
    for (int g = 0; g < source->Groups2->GetItemCount(); ++g) {
        auto* group = new TQORGroup2;
        TQORGroup2* from = source->Groups2->GetItemAs(g);
        // An empty slot in the source still produces a group, without a name, because leaving it
        // out would shift the numbers of the groups after it.
        group->SetName("%s", from ? from->GetName() : "");
        group->Index = g;
        target->Groups2->AddItem(group);
    }
    const int sourceCount = source->GetPCount();
    // Worked out once for each source polygon, since the search below goes through them all for
    // each target polygon: two meshes of 10,000 polygons already need 100 million comparisons.
    std::vector<float> centres(3 * size_t(sourceCount)), normals(3 * size_t(sourceCount));
    for (int p = 0; p < sourceCount; ++p) {
        PolygonCentre(source, p, &centres[3 * size_t(p)]);
        PolygonNormal(source, p, &normals[3 * size_t(p)]);
    }
    for (int p = 0; p < target->GetPCount(); ++p) {
        float c[3], n[3];
        PolygonCentre(target, p, c);
        PolygonNormal(target, p, n);
        // Stays -1 when no source polygon faces the same way, for instance when the target polygon
        // has no area and its normal is zero.
        target->Polygons[p].Group = -1;
        double best = 1e30;
        for (int s = 0; s < sourceCount; ++s) {
            const float* sc = &centres[3 * size_t(s)];
            const double d = double(sc[0] - c[0]) * (sc[0] - c[0]) + double(sc[1] - c[1]) * (sc[1] - c[1]) +
                             double(sc[2] - c[2]) * (sc[2] - c[2]);
            const float* sn = &normals[3 * size_t(s)];
            // The nearest centre wins among polygons facing the same side; distances stay squared,
            // as only their order counts. On a thin wall, a back face 0.1 away (0.01) is passed
            // over for a front face 0.5 away (0.25). At equal distance the lower index is kept.
            if (d < best && sn[0] * n[0] + sn[1] * n[1] + sn[2] * n[2] > 0.0f) {
                best = d;
                target->Polygons[p].Group = source->Polygons[s].Group;
            }
        }
    }
    // The vertex maps are derived from the polygons' groups, so this has to wait until the last
    // polygon has its group.
    target->ResolveGroupVertexMaps();
    Push(431);
    return true;
}

bool CopyMaterials()
{
    TKSN_Mesh *target, *source;
    if (!FirstTwoObjects(target, source)) return false;
    // Materials are carried over by polygon number, not by position as the groups are, so both
    // meshes need the same count. The test stands before the target's materials are emptied, so a
    // refusal changes nothing.
    if (target->GetPCount() != source->GetPCount()) {
        OS.WarningMessage("%s", "Polygon counts do not match");
        return false;
    }
    target->Materials->Empty();
    for (int m = 0; m < source->Materials->GetItemCount(); ++m) {
        TQORMaterial* from = source->Materials->GetItemAs(m);
        if (!from) continue;
        // The target gets a material of its own filled from the source's, so the two meshes do not
        // share one object.
        TQORMaterial* copy = KSN_NewMaterial(from->GetName());
        copy->Copy(from);
        target->Materials->AddItem(copy);
    }
    for (int p = 0; p < target->GetPCount(); ++p) target->Polygons[p].Material = source->Polygons[p].Material;
    return true;
}

// [SECTION] Symmetry switches

bool SymmetrySwitch(TQOREvent* e, int command)
{
    if (!Project || !App) return false;
    // Two of the switches belong to the project and two to the application; the pointer lets the
    // rest of the function treat them alike.
    bool* variable = command == 125 ? &Project->UseSymmetry
                     : command == 126 ? &App->perVertexSymmetry
                     : command == 127 ? &App->useSymmetry
                                      : &Project->FlipSymmetry;
    // An event can pass through without altering the value, so the old one is kept and the
    // messages and updates below follow a real change alone.
    const bool before = *variable;
    ProcessLiveBoolEvent(e, variable, 0);
    const bool changed = *variable != before;
    if (changed) {
        Project->OnAllViewportsChanged();
        if (command == 125) {
            OS.PrintMessageNoRepeat("%s", Lang.GetText(*variable ? 399 : 400));
            Project->OnSymmetrySettingsChanged(true);
        } else {
            if (command != 128)
                OS.PrintMessageNoRepeat("%s - %s", Lang.GetText(command == 126 ? 438 : 425),
                                        Lang.GetText(*variable ? 1463 : 1464));
            Project->OnSymmetrySettingsChanged(false);
        }
    }
    // Depends on the event's mode, not on `changed`, so the symmetry check can run even if the
    // switch already had this value.
    if (command == 125 && e->operationMode == 1) {
        if (App->GetToolTypeTab() == 3 && Project->UseSymmetry) Project->CheckAllObjectsSymmetry();
        Push(431);
    }
    return true;
}

// [SECTION] Window size, OpenGL report

bool NewWindowSize(int x, int y)
{
    TKSN_MainWindow& w = *MainWindow;
    // Read before Reshape gets the new size, because the scaling needs the old heights. At 120
    // pixels of 800, a window of 1000 gives 150, while one of 300 gives 45, which is raised to the
    // minimum of 50.
    int messages = w.MessageWindow ? w.MessageWindow->Height : 50;
    // The window's height may still be 0, and dividing by it must be avoided; the panel then keeps
    // its height, subject to the minimum.
    if (w.Height > 0) messages = messages * y / w.Height;
    messages = std::max(messages, 50);
    w.Reshape(x, y);
    if (Project) Project->InvalidateOverlay();
    if (w.MessageWindow) {
        w.MessageWindow->SetSize(w.MessageWindow->Width, messages);
        // Puts the panel's bottom edge on the bottom edge of the window.
        w.MessageWindow->SetPosition(w.MessageWindow->X, y - messages);
    }
    w.UpdateSize();
    if (Project) Project->OnAllViewportsChanged();
    return true;
}

// glGetString returns null on an error, and a null pointer must not be passed to fprintf for %s.
const char* GLString(GLenum name)
{
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "";
}

bool WriteOpenGLReport()
{
    std::string documents;
    TOS::GetDocumentsPath(documents);
    // The file name is joined on directly, so the documents path has to end with a separator.
    const std::string path = QORFormat("%sKestrune_OpenGL_Report.txt", documents.c_str());
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        OS.ErrorMessage("Cannot create the file %s", path.c_str());
        return false;
    }
    // The zeros remain if a query writes nothing. GL_MAX_VIEWPORT_DIMS returns two numbers, which
    // is why `viewport` is an array.
    GLint alpha = 0, clip = 0, texture = 0, viewport[2] = {0, 0};
    GLboolean doubleBuffer = GL_FALSE;
    glGetIntegerv(GL_ALPHA_BITS, &alpha);
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffer);
    glGetIntegerv(GL_MAX_CLIP_PLANES, &clip);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    // One line of nine tab-separated fields; a reader of the report depends on their order.
    std::fprintf(file, "%s\t%s\t%s\t%d\t%d\t%d\t%d\t%d\t%d\n", GLString(GL_VENDOR), GLString(GL_RENDERER),
                 GLString(GL_VERSION), int(alpha), int(doubleBuffer), int(clip), int(texture), int(viewport[0]),
                 int(viewport[1]));
    std::fclose(file);
    OS.Message(Lang.GetText(637), path.c_str());
    return true;
}

// [SECTION] Tools

TKSN_ToolList* ListOf(TKSN_Tool* tool) { return tool ? tool->ToolList : nullptr; }

// Goes back to the previous tool or to the last one that was not for navigation. If that tool is
// already active, it succeeds without a message or a change.
bool EarlierTool(bool lastNonNavigation)
{
    if (!App || !Project) return false;
    TKSN_Tool* tool = lastNonNavigation ? App->lastNonNavigationTool : App->previousTool;
    if (!tool) return false;
    if (tool == App->currentTool) return true;
    OS.PrintMessageNoRepeat(Lang.GetText(572), tool->GetName());
    Project->ChangeTool(CurrentMesh(), ListOf(tool), tool);
    return true;
}

// [SECTION] Background colours

bool BackgroundColours(int command)
{
    // The colours live in the application: the viewports' checkerboard is
    // made from them and the project file saves and loads them there.
    if (!App) return false;
    // These point into App's own arrays, so the dialogs below, which get the same array as start
    // and result, change the stored colours directly.
    float* first = App->textureGridColor1;
    float* second = App->textureGridColor2;
    switch (command) {
    case 157: OS.ExecuteColorDialog(first, first); break;
    case 158: OS.ExecuteColorDialog(second, second); break;
    case 159:
        // Gives both fields of the checkerboard one colour, which makes the background plain; a
        // cancelled dialog leaves the second colour as it was.
        if (OS.ExecuteColorDialog(first, first)) std::copy(first, first + 3, second);
        break;
    default:
        std::copy(QORglutWigits_DefaultBackgroundColor, QORglutWigits_DefaultBackgroundColor + 3, first);
        std::copy(QORglutWigits_DefaultBackgroundColorB, QORglutWigits_DefaultBackgroundColorB + 3, second);
        break;
    }
    if (Project) {
        Project->OnBackgroundChanged();
        Project->OnAllViewportsChanged();
    }
    return true;
}

// [SECTION] Material-channel edits and whitening

bool WhitenMaterials()
{
    TKSN_Mesh* mesh = CurrentMesh();
    if (!mesh) return false;
    if (!OS.MessageYesNoB(false, "%s", "Set the color of every material of the current object to white?"))
        return false;
    OS.PrintMessage("%s", Lang.GetText(1091));
    for (int m = 0; m < mesh->Materials->GetItemCount(); ++m) {
        TQORMaterial* material = mesh->Materials->GetItemAs(m);
        if (!material) break;
        // A material without a channel of this name is passed over, and the other channels keep
        // their colours.
        if (TQORMaterialChannel* color = material->GetChannelFromName("Color")) {
            color->Color[0] = color->Color[1] = color->Color[2] = 1.0f;
        }
    }
    return true;
}

// [SECTION] Weld and unweld

// What a weld or unweld can change besides what follows from it: which
// vertex stands for which, and where the copies lie.
struct TWeldState {
    // Copies, not references: the mesh is edited in place, so the earlier state would be lost
    // otherwise.
    bool Welded = false;
    std::vector<int32_t> Masters;
    std::vector<float> Positions;

    explicit TWeldState(const TKSN_Mesh& mesh) : Welded(mesh.Welded)
    {
        // A negative count is treated as 0, since it would become a huge number when converted to
        // size_t.
        const int count = std::max(mesh.GetVCount(), 0);
        Masters.reserve(size_t(count));
        for (int v = 0; v < count; ++v) Masters.push_back(mesh.VertexInfo[v].WeldMaster);
        Positions.assign(mesh.baseVertices, mesh.baseVertices + 3 * size_t(count));
    }
    // The sizes are compared before memcmp, which would otherwise read past the shorter array.
    // Positions are compared bit by bit, so the smallest shift counts as a change, and so does 0.0
    // turning into -0.0.
    bool operator==(const TWeldState& other) const
    {
        return Welded == other.Welded && Masters == other.Masters && Positions.size() == other.Positions.size() &&
               std::memcmp(Positions.data(), other.Positions.data(), Positions.size() * sizeof(float)) == 0;
    }
};

// One mesh welded or unwelded inside the geometry bracket, whose end builds
// the open-edge and seam bits again for the topology the weld map gives (the
// weld alone left them as they were, and a reopened project showed others).
// Returns the mesh as it was when the weld changed it, else null.
std::unique_ptr<TKSN_Undo_Node_Model> WeldOne(TKSN_Mesh* mesh, bool weld, float tolerance)
{
    // This state and the snapshot are both taken before the geometry bracket opens; later they
    // would already hold the new topology.
    const TWeldState before(*mesh);
    auto snapshot = std::make_unique<TKSN_Undo_Node_Model>();
    KSN_SnapshotMeshForUndo(snapshot.get(), mesh, mesh->GetVCount(), mesh->GetTVCount(), mesh->GetPCount(),
                            mesh->symmetryOffset);
    mesh->BeginEditGeometry(nullptr);
    if (weld)
        QuickWeld3(mesh, tolerance);
    else
        mesh->Unweld();
    mesh->EndEditGeometry(false, false);
    // Compared after the bracket has closed, so that its effects are included. When nothing
    // differs, the snapshot is freed on return.
    if (TWeldState(*mesh) == before) return nullptr;
    return snapshot;
}

// 179, 180. Each changed mesh is one snapshot of the same step, which Undo
// gives back and Redo takes away again; a command that changes nothing
// records nothing and keeps what could be redone.
bool WeldOrUnweld(bool weld)
{
    if (!Project) return false;
    // The list is owned here and freed on leaving the function; the objects in it are not.
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
    std::vector<TKSN_Object*> seen;
    int changed = 0;
    bool recorded = false;
    // The weld tool's "Precision": decimal digits of the matching tolerance,
    // relative to each mesh's size.
    const float precision = Project->WeldThreshold;
    const char* label = Lang.GetText(weld ? 93 : 95);
    for (int i = 0; objects && i < objects->Count(); ++i) {
        TKSN_Object* object = (*objects)[i];
        // Meeting an object twice is taken as a sign of a damaged list and raises an exception
        // instead of looping on.
        if (std::find(seen.begin(), seen.end(), object) != seen.end())
            QORThrowException("Infinite list traversal detected %s,%s,%s", "TKSN_ObjectPtr", "Object",
                              "PARSE_OBJECT_LIST");
        seen.push_back(object);
        auto* mesh = object ? dynamic_cast<TKSN_Mesh*>(object->Mesh.get()) : nullptr;
        if (!mesh || !Project->CanAffectObject(object) || object->GetCustomBooleanProperty("COMPLETELY_LOCKED"))
            continue;
        // A mesh without a selected vertex is left alone, and is not counted either.
        if (mesh->GetSelectedVertexCount() <= 0) continue;
        // The number of digits becomes a tolerance: 3 gives 0.001 and 4 gives 0.0001, so a higher
        // precision welds less.
        std::unique_ptr<TKSN_Undo_Node_Model> snapshot = WeldOne(mesh, weld, std::pow(10.0f, -precision));
        // Has to be noted before release() below empties the pointer, because the selection step
        // further down still asks for it.
        const bool welded = snapshot != nullptr;
        if (snapshot) {
            // Emptied once, at the first mesh that really changed and before its node is added;
            // later meshes belong to the same step.
            if (!recorded) Project->EmptyRedoStack();
            recorded = true;
            if (TKSN_Undo_Node* node = Project->CreateUndoNode(object, KSN_UNDO_WELD, -1, 0)) {
                // The node's own payload is deleted first, then the node takes over the snapshot.
                // If no node was created, the snapshot is still owned here and is freed at the end
                // of the round.
                delete node->Payload;
                node->Payload = snapshot.release();
                // Held at the largest 32-bit value: a snapshot of 3 GB is entered as 2147483647
                // instead of wrapping to a negative size.
                node->Size = int32_t(std::min<uint64_t>(node->Payload->GetApproximateSize(), INT32_MAX));
                node->SetMessage(label);
                Project->AddUndoNode(node);
            }
        }
        Project->OnShapeChanged(object, true, true);
        // The weights of the type not shown are derived through the weld
        // map: derived again for the new one, as Undo and Redo of the step
        // derive them, or a later selection step would change them.
        const int type = KSN_MeshApp_GetSelectionType();
        if (welded && (type == eSelectionType_Vertex || type == eSelectionType_Polygon)) mesh->AfterFullSelection();
        // Counts the meshes worked on, including those that came out the same, so the warning
        // below appears when no object qualified, not when nothing moved.
        ++changed;
    }
    if (changed == 0)
        OS.WarningMessageNoRepeat("%s", Lang.GetText(1540));
    else if (weld)
        OS.PrintMessage("Welded the vertices in (%d) object(s)", changed);
    else
        OS.PrintMessageNoRepeat(Lang.GetText(610), changed);
    return true;
}

} // namespace

// Returns false without an event or a main window; a number without a case of its own counts as
// handled and returns true.
bool Kestrune_Events_GeneralCB(TQOREvent* e)
{
    if (!e || !MainWindow) return false;
    TKSN_MainWindow& w = *MainWindow;
    const int command = e->GetCommand();
    switch (command) {
    case 1:
        if (!CurrentMesh()) return false;
        Push(432);
        // Queues its own number again, so the command repeats until there is no current mesh.
        Push(1);
        return true;
    case 7:
        if (Project) Project->OnShapeChanged(true, true);
        return true;
    case 8: w.SetupEditMenu(); return true;
    case 9: w.CurrentTab = e->intParameters[0]; return true;
    case 10: return ShowManagerTab(e);
    case 11:
        FlashIfTabChanges(0, w.ToolTabButton);
        w.CurrentTab = 0;
        w.UpdateTool();
        return true;
    case 12:
        FlashIfTabChanges(2, w.MapsTabButton);
        w.CurrentTab = 2;
        return true;
    case 14: {
        // A tree's own root is never removed, only folders inside a tree.
        auto* folder = FromID<TKSN_TreeGroup>(e->GetOwnerID());
        if (folder && folder->GetParent()) {
            // Taken out of the tree before it is deleted, so that the tree keeps no pointer to it.
            folder->Unlink();
            delete folder;
        }
        Push(441);
        return true;
    }
    case 117: {
        TKSN_Mesh* mesh = CurrentMesh();
        if (!mesh) return false;
        mesh->SetCurrentMaterial(e->GetIndex());
        Push(434);
        return true;
    }
    case 118:
        if (!CurrentMesh()) return false;
        OS.PrintMessage("%s", Lang.GetText(1090));
        CurrentMesh()->AnalyzeBeforePainting(true);
        return true;
    case 119:
        if (!Project) return false;
        Project->AnimatedMorphMode = e->intParameters[0];
        return true;
    case 120: return SmoothTextureCoordinates();
    case 121: return StartUp();
    // Does no work; it just answers whether there is a current mesh.
    case 122: return CurrentMesh() != nullptr;
    case 123: return CopyGroups();
    case 124: return CopyMaterials();
    case 125:
    case 126:
    case 127:
    case 128: return SymmetrySwitch(e, command);
    case 129:
        if (Project) ProcessLiveBoolEvent(e, &Project->AutoFixSeams, 0);
        return true;
    case 130:
    case 131:
    case 132:
    case 133:
    case 134:
    // The six commands map to the panels 0 to 5, so 133 toggles entry 3; the array's order must
    // follow the command numbers.
    case 135: KSN_OptionPanelCollapsed[command - 130] = !KSN_OptionPanelCollapsed[command - 130]; return true;
    case 136:
        if (Project) Project->SymmetryPanelCollapsed = !Project->SymmetryPanelCollapsed;
        return true;
    case 137: {
        auto* object = FromID<TKSN_Object>(e->GetOwnerID());
        TKSN_Mesh* mesh = object ? dynamic_cast<TKSN_Mesh*>(object->Mesh.get()) : nullptr;
        // An event whose owner has no mesh falls back to the current mesh. Choosing the axis
        // already set answers false and triggers no update.
        if (!mesh) mesh = CurrentMesh();
        if (!mesh || mesh->symmetryAxis == e->GetIndex()) return false;
        mesh->symmetryAxis = e->GetIndex();
        Project->OnSymmetrySettingsChanged(true);
        Push(299);
        return true;
    }
    case 139: {
        auto* thingy = FromID<TKSN_Thingy>(e->GetOwnerID());
        if (!thingy) return true;
        if (!thingy->renamable) {
            OS.WarningMessage(Lang.GetText(946), thingy->GetName());
            return true;
        }
        if (w.RenameWindow)
            w.RenameWindow->Execute(thingy, thingy->GetName(), e->intParameters[0], e->intParameters[1], nullptr,
                                    e->GetStringParameter(0), e->GetStringParameter(1));
        return true;
    }
    // 140 asks for a new window size, while 141 fits the layout to a size it is given.
    case 140: QORglutReshapeWindow(e->GetX(), e->GetY()); return true;
    case 141: return NewWindowSize(e->GetX(), e->GetY());
    case 142: return WriteOpenGLReport();
    case 143:
    case 144:
    case 145: return KSN_CR2ExportChoice(command);
    case 146:
    case 147: KestruneEvents_PostRedisplay(); return true;
    case 148:
        if (Project) Project->Undo();
        KestruneEvents_PostRedisplay();
        return true;
    case 149:
        if (Project) Project->Redo();
        KestruneEvents_PostRedisplay();
        return true;
    case 150:
        // The string is tested for presence alone; its text is not read.
        if (e->GetStringParameter(0) && Project) Project->SetPaintMode(true);
        return true;
    case 151: w.SetMode(e->intParameters[0]); return true;
    case 152: {
        auto* tool = FromID<TKSN_Tool>(e->GetOwnerID());
        if (!tool || !Project) return false;
        Project->ChangeTool(CurrentMesh(), ListOf(tool), tool);
        if (w.BrushImageLibraryWindow) w.BrushImageLibraryWindow->Hide();
        return true;
    }
    case 153: return EarlierTool(false);
    case 154: return EarlierTool(true);
    case 155: return PaintTimingTest();
    case 157:
    case 158:
    case 159:
    case 160: return BackgroundColours(command);
    case 161: {
        auto* button = dynamic_cast<TGui_Button*>(__GetThingyFromID(e->dispatcherID));
        if (!button) {
            OS.WarningMessage("%s", "Button == NULL in eChangeShowCheckeredBackground");
            return false;
        }
        if (Project) {
            // Copies the button's state instead of flipping the flag, so the two cannot drift
            // apart.
            Project->ShowCheckeredBackground = button->Pressed;
            Project->OnBackgroundChanged();
            Project->OnAllViewportsChanged();
        }
        return true;
    }
    case 162:
        if (Project) {
            OS.ExecuteColorDialog(Project->WireframeColor, Project->WireframeColor);
            Project->OnFullSurfaceChanged();
        }
        return true;
    case 164:
        if (Project) Project->StartVertexCullingIfNecessary(false);
        return true;
    case 166:
        if (Project) Project->InvalidateOverlay();
        return true;
    case 168:
    case 170:
    case 171: return ChannelEdit(e, command);
    case 169: return WhitenMaterials();
    case 174:
    case 175: return true;   // the window keeps its state
    case 179: return WeldOrUnweld(true);
    case 180: return WeldOrUnweld(false);
    case 181:
        if (!CurrentMesh()) return false;
        // Runs the steps around a stroke without painting anything between them; CurrentMesh being
        // non-null guarantees Project here.
        Project->BeforePaint(nullptr);
        Project->AfterPaint();
        return true;
    default:
        // 13, 138, 156, 163, 165, 167, 172, 173, 176-178 do nothing (some act
        // through the redraw table alone).
        return true;
    }
}
