#include "KSN_TestHooks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <GL/gl.h>
#include <sys/resource.h>
#include <wx/timer.h>
#include <wx/wx.h>

#include "GuiDropDown.h"
#include "GuiEditField.h"
#include "GuiMaster.h"
#include "GuiText.h"
#include "KSN_Application.h"
#include "KSN_DepthBuffer.h"
#include "KSN_Gui_BrushBrowser.h"
#include "KSN_Gui_MainWindow.h"
#include "KSN_Gui_ManagerLists.h"
#include "KSN_Gui_ModeBar.h"
#include "KSN_Gui_ProjectTree.h"
#include "KSN_Gui_Swatches.h"
#include "KSN_Layer.h"
#include "KSN_MainWindow_Panels.h"
#include "KSN_MapWindows.h"
#include "KSN_Mesh.h"
#include "KSN_Morph.h"
#include "KSN_MeshBlock.h"
#include "KSN_Mesh_Paint.h"
#include "KSN_Navigator.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_RendererHooks.h"
#include "KSN_Selection.h"
#include "KSN_SculptLayer.h"
#include "KSN_SubDMesh.h"
#include "KSN_SubDMesh_Bake.h"
#include "KSN_SelectionBrush.h"
#include "KSN_TextureBrushImage.h"
#include "KSN_Tool.h"
#include "KSN_ToolList.h"
#include "KSN_Undo.h"
#include "KSN_Union.h"
#include "KSN_ViewHistory.h"
#include "KSN_Viewport.h"
#include "KSN_ViewportPanel.h"
#include "KSN_WX.h"
#include "KestruneEvents.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORGL.h"
#include "QORLookupTables.h"
#include "QORglut.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "QORPhysicalMemory.h"
#include "KSN_PolygonLayer.h"
#include "KSN_TouchupBrush.h"
#include "OverlayWorkhorse.h"
#include "TouchupStroke.h"

namespace {

// Answers every box without showing it; texts go to standard output.
class TKSN_TestDialogProvider : public TOSDialogProvider {
public:
    explicit TKSN_TestDialogProvider(bool alwaysYes) : AlwaysYes(alwaysYes) {}

    // A real modal dialog takes the mouse capture when it opens (the toolkit
    // tells the window that held it) and the release of a button held then;
    // the scripted answers do the same to the event stream.
    static void TakeTheMouseAsADialogWould()
    {
        wxWindow* holder = wxWindow::GetCapture();
        if (!holder) return;
        holder->ReleaseMouse();
        wxMouseCaptureLostEvent lost(holder->GetId());
        lost.SetEventObject(holder);
        holder->GetEventHandler()->ProcessEvent(lost);
    }

    TOSBoxAnswer ShowBox(TOSBoxKind kind, const char*, const char* text, bool defaultYes) override
    {
        TakeTheMouseAsADialogWould();
        std::printf("KSN_TEST_DIALOG: %s\n", text ? text : "");
        std::fflush(stdout);
        switch (kind) {
        case TOSBoxKind::YesNo:
        case TOSBoxKind::YesNoCancel:
            if (!BoxAnswers.empty()) {
                const char answer = BoxAnswers.front();
                BoxAnswers.pop_front();
                // A box without a Cancel button is closed instead, as its close box would.
                TOSBoxAnswer given = TOSBoxAnswer::Closed;
                if (answer == 'y')
                    given = TOSBoxAnswer::Yes;
                else if (answer == 'n')
                    given = TOSBoxAnswer::No;
                else if (kind == TOSBoxKind::YesNoCancel)
                    given = TOSBoxAnswer::Cancel;
                std::printf("KSN_TEST_DIALOG_ANSWER %s\n", answer == 'y' ? "yes" : answer == 'n' ? "no" : "cancel");
                std::fflush(stdout);
                return given;
            }
            return AlwaysYes || defaultYes ? TOSBoxAnswer::Yes : TOSBoxAnswer::No;
        default: return TOSBoxAnswer::Ok;
        }
    }
    // The script's colour answers in order ("colour:r,g,b"); none left: cancelled.
    bool PickColour(unsigned char* rgb) override
    {
        TakeTheMouseAsADialogWould();
        if (ColourAnswers.empty()) return false;
        std::copy(ColourAnswers.front().begin(), ColourAnswers.front().end(), rgb);
        ColourAnswers.pop_front();
        std::printf("KSN_TEST_COLOUR_DIALOG -> %d %d %d\n", rgb[0], rgb[1], rgb[2]);
        std::fflush(stdout);
        return true;
    }
    // The script's file answers in order; none left: cancelled.
    bool SelectFile(const TOSFileDialogRequest& request, std::string& chosen) override
    {
        TakeTheMouseAsADialogWould();
        chosen = FileAnswers.empty() ? std::string() : FileAnswers.front();
        if (!FileAnswers.empty()) FileAnswers.pop_front();
        // "KSN_TEST_FILE_REQUEST folder|wildcard|default name|default extension": what the dialog was asked to show.
        std::printf("KSN_TEST_FILE_REQUEST %s|%s|%s|%s\n", request.Folder.c_str(), request.Wildcard.c_str(),
                    request.DefaultName.c_str(), request.DefaultExtension.c_str());
        std::printf("KSN_TEST_FILE_DIALOG: %s -> %s\n", request.Save ? "save" : "open", chosen.c_str());
        std::fflush(stdout);
        return !chosen.empty();
    }
    // A copy or cut is what the next paste reads, as on a desktop; it writes
    // "KSN_TEST_CLIPBOARD text".
    bool SetClipboardText(const std::string& text) override
    {
        ClipboardText = text;
        std::printf("KSN_TEST_CLIPBOARD %s\n", text.c_str());
        std::fflush(stdout);
        return true;
    }
    // What a "clip:" step or a copy put on the clipboard; none: the clipboard fails.
    bool GetClipboardText(std::string& text) override
    {
        text = ClipboardText ? *ClipboardText : std::string();
        return ClipboardText.has_value();
    }
    // Nothing is started or opened from a test run; the request is written out.
    bool StartProgram(const std::string& program, const std::vector<std::string>& arguments) override
    {
        std::printf("KSN_TEST_LAUNCH: %s", program.c_str());
        for (const std::string& a : arguments) std::printf(" [%s]", a.c_str());
        std::printf("\n");
        std::fflush(stdout);
        return true;
    }
    bool OpenWebPage(const std::string& url) override
    {
        std::printf("KSN_TEST_WEB_PAGE: %s\n", url.c_str());
        std::fflush(stdout);
        return true;
    }

    std::deque<std::string> FileAnswers;
    std::deque<std::array<unsigned char, 3>> ColourAnswers;
    // The script's answers to the next yes/no boxes ("answer:ync..."); none left: the usual answer.
    std::deque<char> BoxAnswers;
    std::optional<std::string> ClipboardText;

private:
    bool AlwaysYes;
};

TQORglutDisplayCB ProbedDisplay = nullptr;
bool ProbeDone = false;
TKSN_TestDialogProvider* ActiveProvider = nullptr;

bool RequestCloseCB(TQOREvent*)
{
    std::printf("KSN_TEST_PUMPED\n");
    std::fflush(stdout);
    // After the pump and the paint that ran it: the close request goes
    // through the frame's close handler like a click on its close box.
    wxTheApp->CallAfter([] {
        if (FramePtr) FramePtr->Close();
    });
    return true;
}

void ProbeDisplayCB()
{
    if (ProbedDisplay) ProbedDisplay();
    if (ProbeDone) return;
    // The canvas paints on demand: the probe asks for the frames it waits for.
    QORglutPostRedisplay_Internal();
    // A few frames in, the canvas has its final size in the GL driver too.
    if (!App || App->drawFrameCounter < 3) return;
    ProbeDone = true;
    // The software rasteriser that the tests run on keeps the frame in the
    // back buffer after the swap; its front buffer is not read back.
    glFinish();
    unsigned char pixel[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(QORglutGetWindowWidth() / 2, QORglutGetWindowHeight() / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    std::printf("KSN_TEST_PIXEL %d %d %d\n", pixel[0], pixel[1], pixel[2]);
    std::fflush(stdout);
    QOREvents_PushEvent(new TQOREvent(RequestCloseCB, 0, 0));
}

// [SECTION] The script

std::deque<std::string> Script;
bool ScriptStarted = false;   // the first step ran

// The program has settled: start-up ran, the splash is gone and nothing waits
// in the queue (the start file, when there is one, is open). Once the script
// runs, the same window shown as Help > About no longer holds the steps back.
bool Settled()
{
    if (!App || !App->running || !MainWindow || App->drawFrameCounter < 3) return false;
    if (App->splashTimer.IsTiming()) return false;
    if (!ScriptStarted && MainWindow->SplashWindow && MainWindow->SplashWindow->Shown) return false;
    return QOREvents_GetEventCount() == 0;
}

void ReadPixel(int x, int y, int out[3])
{
    unsigned char pixel[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(x, QORglutGetWindowHeight() - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    for (int i = 0; i < 3; ++i) out[i] = pixel[i];
}

// "KSN_TEST_FINGERPRINT name vertices polygons hash" per object with a mesh:
// a bit-exact hash (FNV-1a) of the positions, texture vertices, polygon
// corners, vertex and polygon weights and hidden and locked flags.
void ReportFingerprints()
{
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project ? Project->GetObjectList() : nullptr);
    for (int i = 0; objects && i < objects->Count(); ++i) {
        TKSN_Object* o = (*objects)[i];
        TKSN_Mesh* m = o ? o->Mesh.get() : nullptr;
        if (!m) continue;
        uint64_t hash = 1469598103934665603ull;
        auto bytes = [&hash](const void* data, size_t size) {
            const auto* b = static_cast<const unsigned char*>(data);
            for (size_t k = 0; k < size; ++k) hash = (hash ^ b[k]) * 1099511628211ull;
        };
        const int vertices = m->GetVCount(), polygons = m->GetPCount();
        if (m->baseVertices) bytes(m->baseVertices, 3 * size_t(vertices) * sizeof(float));
        if (m->resolvedVertices) bytes(m->resolvedVertices, 3 * size_t(vertices) * sizeof(float));
        if (m->tVertices) bytes(m->tVertices, 2 * size_t(m->GetTVCount()) * sizeof(float));
        for (int v = 0; v < vertices; ++v) {
            const uint32_t flags = m->VertexInfo[v].Flags & (QORPoly_Hidden | QORPoly_Locked);
            bytes(&m->VertexInfo[v].Select, sizeof(float));
            bytes(&flags, sizeof flags);
        }
        for (int p = 0; p < polygons; ++p) {
            const TQORPolygon& q = m->Polygons[p];
            const uint32_t flags = m->PolygonFlags[p] & (QORPoly_Hidden | QORPoly_Locked);
            bytes(&q.Select, sizeof(float));
            bytes(&flags, sizeof flags);
            for (int c = 0; q.Points && c < q.Count; ++c) {
                bytes(&q.Points[c].V, sizeof q.Points[c].V);
                bytes(&q.Points[c].VT, sizeof q.Points[c].VT);
            }
        }
        std::printf("KSN_TEST_FINGERPRINT %s %d %d %016llx\n", o->GetName(), vertices, polygons,
                    static_cast<unsigned long long>(hash));
    }
}

void Report()
{
    std::printf("KSN_TEST_OBJECTS");
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project ? Project->GetObjectList() : nullptr);
    for (int i = 0; objects && i < objects->Count(); ++i) {
        TKSN_Object* o = (*objects)[i];
        std::printf(" [%s]", o ? o->GetName() : "");
        if (o && o->Mesh) std::printf("{%d}", o->Mesh->GetPCount());
    }
    std::printf("\nKSN_TEST_MORPH_UNIONS");
    std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project ? Project->GetMorphUnionList() : nullptr);
    for (int i = 0; unions && i < unions->Count(); ++i) std::printf(" [%s]", (*unions)[i] ? (*unions)[i]->GetName() : "");
    std::printf("\n");
    // The Manager tab's rows: every named node of the project tree.
    std::printf("KSN_TEST_MANAGER");
    if (MainWindow && MainWindow->ObjectManagerNode) {
        std::vector<TGui_Node*> stack{MainWindow->ObjectManagerNode};
        while (!stack.empty()) {
            TGui_Node* n = stack.back();
            stack.pop_back();
            if (n != MainWindow->ObjectManagerNode && n->GetName()[0]) std::printf(" [%s]", n->GetName());
            std::vector<TGui_Node*> children;
            for (TGui_Node* c = n->FirstChild; c; c = c->Next) children.push_back(c);
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
    }
    std::printf("\n");
    // The same rows with their depth, so a test sees what holds what.
    std::printf("KSN_TEST_TREE_ROWS");
    if (MainWindow && MainWindow->ObjectManagerNode && MainWindow->ObjectManagerNode->List)
        for (TGui_Node* n = MainWindow->ObjectManagerNode->List->FirstChild; n; n = n->Next)
            if (auto* row = dynamic_cast<TKSN_ManagerListItem*>(n); row && row->TextNode)
                std::printf(" [%d:%s]", int(row->Level), row->TextNode->GetName());
    std::printf("\n");
    // What the viewport caption names and what the tools take as current.
    {
        TKSN_Object* object = Project ? Project->GetCurrentObject() : nullptr;
        TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
        TKSN_Morph* morph = mesh ? mesh->GetCurrentMorph() : nullptr;
        TKSN_MorphUnion* morphUnion = Project ? Project->GetCurrentMorphUnion() : nullptr;
        std::printf("KSN_TEST_CURRENT [%s] [%s] [%s]\n", object ? object->GetName() : "", morph ? morph->GetName() : "",
                    morphUnion ? morphUnion->GetName() : "");
    }
    if (MainWindow && MainWindow->MessagePanel) {
        for (TGui_Node* line = MainWindow->MessagePanel->FirstChild; line; line = line->Next)
            std::printf("KSN_TEST_MESSAGE %s\n", line->GetName());
        // "KSN_TEST_MESSAGE_OVERRUN N W": the message lines of more than one
        // word whose drawn text runs past the panel's room (so is cut at its
        // edge; a single word wider than the panel has a line of its own),
        // and the panel's width. A line's trailing blank and right margin
        // draw nothing, so they may reach past it.
        TGui_Node* panel = MainWindow->MessagePanel;
        int room = panel->Width - 2 * panel->MarginX;
        if (panel->VerticalScrollBar) room -= panel->VerticalScrollBar->Width;
        int overrun = 0;
        for (TGui_Node* line = panel->FirstChild; line; line = line->Next) {
            std::string drawn = line->GetName();
            while (!drawn.empty() && drawn.back() == ' ') drawn.pop_back();
            const std::string text = drawn.rfind("[b]>[/b] ", 0) == 0 ? drawn.substr(9) : drawn;
            const int right = line->MarginX + TGui_Node::GetStringWidth(drawn.c_str());
            overrun += right > room && text.find(' ') != std::string::npos ? 1 : 0;
        }
        std::printf("KSN_TEST_MESSAGE_OVERRUN %d %d\n", overrun, int(panel->Width));
    }
    // The first viewport panel: its centre, where the scene's origin is
    // drawn, and a point near its upper left corner under the title bar,
    // which shows background.
    if (MainWindow && MainWindow->ViewportPanels[0]) {
        TKSN_ViewportPanel* p = MainWindow->ViewportPanels[0];
        int centre[3], corner[3];
        glFinish();
        ReadPixel(p->AbsX + p->Width / 2, p->AbsY + p->Height / 2, centre);
        ReadPixel(p->AbsX + 10, p->AbsY + 40, corner);
        std::printf("KSN_TEST_VIEWPORT0 %d %d %d %d %d %d\n", centre[0], centre[1], centre[2], corner[0], corner[1],
                    corner[2]);
        std::printf("KSN_TEST_VIEWPORT0_RECT %d %d %d %d\n", int(p->AbsX), int(p->AbsY), int(p->Width),
                    int(p->Height));
    }
    ReportFingerprints();
    std::printf("KSN_TEST_REPORTED\n");
    std::fflush(stdout);
}

// A pointer event at window pixel (x, y), handed to the canvas as the toolkit
// hands it a real one, so it takes the same path through the handlers.
void SendMouse(wxEventType type, int x, int y, bool leftHeld, bool rightHeld)
{
    TestGLCanvas* canvas = FramePtr ? FramePtr->GetCanvas() : nullptr;
    if (!canvas) return;
    wxMouseEvent e(type);
    e.SetEventObject(canvas);
    e.SetPosition(wxPoint(x, y));
    e.SetLeftDown(leftHeld);
    e.SetRightDown(rightHeld);
    canvas->GetEventHandler()->ProcessEvent(e);
}

bool ParsePoint(const std::string& text, int& x, int& y) { return std::sscanf(text.c_str(), "%d,%d", &x, &y) == 2; }

// Pointer steps: "p:x,y" left press, "m:x,y" move with the left button held,
// "r:x,y" left release, "P:", "M:", "R:" the same with the right button,
// "h:x,y" a move with no button, "d:x,y" a double click, "w:x,y,n" the
// wheel (n notches, negative towards the user), "warp:x,y" moves the X
// pointer there, "px:x,y" writes the colour there as "KSN_TEST_PIXEL_AT x y
// r g b".
bool RunPointerStep(const std::string& step)
{
    const size_t colon = step.find(':');
    if (colon == std::string::npos) return false;
    const std::string kind = step.substr(0, colon), where = step.substr(colon + 1);
    int x = 0, y = 0;
    if (!ParsePoint(where, x, y)) return false;
    if (kind == "p") SendMouse(wxEVT_LEFT_DOWN, x, y, true, false);
    else if (kind == "m") SendMouse(wxEVT_MOTION, x, y, true, false);
    else if (kind == "r") SendMouse(wxEVT_LEFT_UP, x, y, false, false);
    else if (kind == "P") SendMouse(wxEVT_RIGHT_DOWN, x, y, false, true);
    else if (kind == "M") SendMouse(wxEVT_MOTION, x, y, false, true);
    else if (kind == "R") SendMouse(wxEVT_RIGHT_UP, x, y, false, false);
    else if (kind == "h") SendMouse(wxEVT_MOTION, x, y, false, false);
    else if (kind == "d") SendMouse(wxEVT_LEFT_DCLICK, x, y, false, false);
    else if (kind == "w") {
        int notches = 0;
        std::sscanf(where.c_str(), "%*d,%*d,%d", &notches);
        TestGLCanvas* canvas = FramePtr ? FramePtr->GetCanvas() : nullptr;
        if (!canvas) return true;
        wxMouseEvent e(wxEVT_MOUSEWHEEL);
        e.SetEventObject(canvas);
        e.SetPosition(wxPoint(x, y));
        e.m_wheelRotation = notches * 120;
        e.m_wheelDelta = 120;
        canvas->GetEventHandler()->ProcessEvent(e);
    } else if (kind == "warp") {
        // The X pointer itself, which the mouse-point sampler of a drag reads
        // instead of the events; nothing is sent to the window.
        if (TestGLCanvas* canvas = FramePtr ? FramePtr->GetCanvas() : nullptr) canvas->WarpPointer(x, y);
    } else if (kind == "px") {
        int rgb[3];
        glFinish();
        ReadPixel(x, y, rgb);
        std::printf("KSN_TEST_PIXEL_AT %d %d %d %d %d\n", x, y, rgb[0], rgb[1], rgb[2]);
        std::fflush(stdout);
    } else {
        return false;
    }
    return true;
}

// Viewport pointer steps: "vp:fx,fy" / "vm:fx,fy" / "vr:fx,fy" press, drag to
// and release the left button at the point (fx, fy) of the first viewport
// panel in its normalised coordinates (-1..1, y up), sent as window pixels.
bool RunViewportPointerStep(const std::string& step)
{
    TKSN_ViewportPanel* panel = MainWindow ? MainWindow->ViewportPanels[0] : nullptr;
    float fx = 0.0f, fy = 0.0f;
    if (!panel || std::sscanf(step.c_str() + 3, "%f,%f", &fx, &fy) != 2) return false;
    const int x = int(panel->AbsX) + int(std::lround((fx + 1.0f) * 0.5f * float(panel->Width)));
    const int y = int(panel->AbsY) + int(std::lround((1.0f - fy) * 0.5f * float(panel->Height)));
    const std::string kind = step.substr(0, 2);
    if (kind == "vp") SendMouse(wxEVT_LEFT_DOWN, x, y, true, false);
    else if (kind == "vm") SendMouse(wxEVT_MOTION, x, y, true, false);
    else SendMouse(wxEVT_LEFT_UP, x, y, false, false);
    return true;
}

// "swatch" writes "KSN_TEST_SWATCH x y w h visible": the primary colour
// swatch (window pixels), whose click opens the colour dialog, then
// "KSN_TEST_SECONDARY_SWATCH x y w h visible" for the secondary one, which
// lies partly beneath it; or "KSN_TEST_SWATCH none".
void ReportSwatch()
{
    std::vector<TGui_Node*> stack;
    if (MainWindow) stack.push_back(MainWindow);
    while (!stack.empty()) {
        TGui_Node* n = stack.back();
        stack.pop_back();
        if (auto* swatches = dynamic_cast<TKSN_ColorSelectionNode*>(n); swatches && swatches->Primary) {
            TGui_Node* b = swatches->Primary;
            std::printf("KSN_TEST_SWATCH %d %d %d %d %d\n", int(b->AbsX), int(b->AbsY), int(b->Width), int(b->Height),
                        b->IsVisible(false) ? 1 : 0);
            if (TGui_Node* s = swatches->Secondary)
                std::printf("KSN_TEST_SECONDARY_SWATCH %d %d %d %d %d\n", int(s->AbsX), int(s->AbsY), int(s->Width),
                            int(s->Height), s->IsVisible(false) ? 1 : 0);
            std::fflush(stdout);
            return;
        }
        for (TGui_Node* c = n->FirstChild; c; c = c->Next) stack.push_back(c);
    }
    std::printf("KSN_TEST_SWATCH none\n");
    std::fflush(stdout);
}

// The maps bound to the current object's mesh, in binding order.
std::vector<TQORMaterialMapSource*> CurrentObjectMaps()
{
    std::vector<TQORMaterialMapSource*> maps;
    TKSN_Mesh* mesh = Project ? Project->GetPolyMesh() : nullptr;
    if (!mesh || !mesh->MaterialMaps) return maps;
    for (TQORMaterialMap* binding : *mesh->MaterialMaps)
        if (TQORMaterialMapSource* source = binding ? binding->GetMapSource() : nullptr) maps.push_back(source);
    return maps;
}

// "mapsum" writes "KSN_TEST_MAP w h checksum" per map of the current object
// (FNV-1a over its colour bytes); "mapselect" makes the first of them the
// Maps tab's selection, as a click on its row there does.
void ReportMapSums()
{
    for (TQORMaterialMapSource* map : CurrentObjectMaps()) {
        const unsigned char* p = map->GetPixels();
        uint64_t hash = 1469598103934665603ull;
        const size_t bytes = p ? size_t(map->GetWidth()) * size_t(map->GetHeight()) * size_t(map->GetBytesPerPixel()) : 0;
        for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
        std::printf("KSN_TEST_MAP %d %d %llu\n", map->GetWidth(), map->GetHeight(), static_cast<unsigned long long>(hash));
    }
    std::fflush(stdout);
}

// "maplayers" writes "KSN_TEST_MAPLAYERS" and, per map layer in layer order,
// " [name|blend|strength%|state|current|covered|checksum]": state V, L or H,
// current 1 for the group's current layer; covered counts the texels with
// paint (alpha above 0) in the layer's image of the current object's first
// map and checksum is FNV-1a over that image's colour and alpha bytes (both
// -1 when the map holds no image for the layer).
void ReportMapLayers()
{
    std::printf("KSN_TEST_MAPLAYERS");
    TKSN_MapLayerGroup* group = Project ? Project->MapLayers : nullptr;
    const std::vector<TQORMaterialMapSource*> maps = CurrentObjectMaps();
    TQORMaterialMapSource* map = maps.empty() ? nullptr : maps.front();
    for (TKSN_LayerDefinition* d : group ? group->GetAllLayers() : std::vector<TKSN_LayerDefinition*>()) {
        long long covered = -1, hash = -1;
        if (TQORMaterialMapSource* image = map ? map->GetMapLayer(d, false) : nullptr) {
            uint64_t h = 1469598103934665603ull;
            const auto mix = [&h](const unsigned char* p, size_t bytes) {
                for (size_t i = 0; p && i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
            };
            const size_t texels = size_t(image->GetWidth()) * size_t(image->GetHeight());
            mix(image->GetPixels(), texels * size_t(image->GetBytesPerPixel()));
            TQORImageMap& mask = image->GetAlphaMask();
            const unsigned char* alpha = mask.GetPixels();
            const size_t maskTexels = size_t(mask.GetWidth()) * size_t(mask.GetHeight());
            mix(alpha, maskTexels);
            covered = 0;
            for (size_t i = 0; alpha && i < maskTexels; ++i) covered += alpha[i] > 0 ? 1 : 0;
            hash = static_cast<long long>(h >> 1);
        }
        const char state = d->IsLocked() ? 'L' : d->IsHidden() ? 'H' : 'V';
        std::printf(" [%s|%d|%.0f|%c|%d|%lld|%lld]", d->GetName(), d->GetCurrentBlendType(), d->GetStrength() * 100.0f,
                    state, group->GetCurrentLayerID() == d->GetID() ? 1 : 0, covered, hash);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// "sculptsides" writes "KSN_TEST_SCULPTSIDES below above dx dy dz ex ey ez"
// for the current object's highest level: how many vertices below and above
// its plane of symmetry (the mesh's axis and offset) stand off their base
// position, and the sums of those offsets on each side, the offsets along
// the axis negated below the plane: a sculpt mirrored across the plane adds
// as much to both sums.
void ReportSculptSides()
{
    TKSN_Object* object = Project ? Project->GetCurrentObject() : nullptr;
    TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    TKSN_SubDMesh* top = mesh ? mesh->GetSubD_MaxLevel() : nullptr;
    int count[2] = {0, 0};
    double sum[2][3] = {{0, 0, 0}, {0, 0, 0}};
    if (top && top->resolvedVertices && top->baseVertices) {
        const int axis = std::clamp(int(mesh->symmetryAxis), 0, 2);
        for (int v = 0; v < top->GetVCount(); ++v) {
            const float* r = top->resolvedVertices + 3 * size_t(v);
            const float* b = top->baseVertices + 3 * size_t(v);
            const double side = double(b[axis]) - double(mesh->symmetryOffset);
            if (std::fabs(side) < 1e-6 || (r[0] == b[0] && r[1] == b[1] && r[2] == b[2])) continue;
            const int above = side > 0.0 ? 1 : 0;
            ++count[above];
            for (int i = 0; i < 3; ++i)
                sum[above][i] += (i == axis && !above ? -1.0 : 1.0) * (double(r[i]) - double(b[i]));
        }
    }
    std::printf("KSN_TEST_SCULPTSIDES %d %d %.6f %.6f %.6f %.6f %.6f %.6f\n", count[0], count[1], sum[0][0],
                sum[0][1], sum[0][2], sum[1][0], sum[1][1], sum[1][2]);
    std::fflush(stdout);
}

// "sculptlayers" writes "KSN_TEST_SCULPTLAYERS" and, per sculpt layer in
// list order, " [name|blend|strength%|state|current|count|checksum]": state
// V, L or H, current 1 for the group's current layer, count the vertices of
// the current object's data for the layer and checksum FNV-1a over its
// floats (both -1 without data); then "KSN_TEST_SCULPTLEVEL vertices
// checksum shown drift" for the current object's highest level: FNV-1a over
// its resolved positions and vertex normals, the largest distance between a
// resolved and a base position, and the largest distance between a resolved
// position and its base plus every shown layer's data times the layer's
// strength (0s without levels).
void ReportSculptLayers()
{
    const auto fnv = [](uint64_t h, const void* p, size_t bytes) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; b && i < bytes; ++i) h = (h ^ b[i]) * 1099511628211ull;
        return h;
    };
    constexpr uint64_t kStart = 1469598103934665603ull;
    TKSN_Object* object = Project ? Project->GetCurrentObject() : nullptr;
    TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    std::printf("KSN_TEST_SCULPTLAYERS");
    auto* group = Project ? static_cast<TKSN_LayerGroup*>(Project->SculptLayers) : nullptr;
    for (TKSN_LayerDefinition* d : group ? group->GetAllLayers() : std::vector<TKSN_LayerDefinition*>()) {
        long long count = -1, hash = -1;
        if (mesh && mesh->LayerDataSet) {
            TKSN_LayerIDIterator it, end;
            mesh->LayerDataSet->GetRawLayerDataIterators(it, end);
            for (; it != end; ++it) {
                auto* map = it->first == d->GetID() ? dynamic_cast<TKSN_VertexMap*>(__GetThingyFromID(it->second))
                                                    : nullptr;
                if (map && map->HasData()) {
                    count = map->Count;
                    const size_t bytes = size_t(map->Count) * size_t(map->Dim) * sizeof(float);
                    hash = static_cast<long long>(fnv(kStart, map->Data, bytes) >> 1);
                }
            }
        }
        const char state = d->IsLocked() ? 'L' : d->IsHidden() ? 'H' : 'V';
        std::printf(" [%s|%d|%.0f|%c|%d|%lld|%lld]", d->GetName(), d->GetCurrentBlendType(), d->GetStrength() * 100.0f,
                    state, group->GetCurrentLayerID() == d->GetID() ? 1 : 0, count, hash);
    }
    std::printf("\n");
    TKSN_SubDMesh* top = mesh ? mesh->GetSubD_MaxLevel() : nullptr;
    const size_t values = top ? size_t(std::max(top->GetVCount(), 0)) * 3 : 0;
    uint64_t h = 0;
    double shown = 0.0, drift = 0.0;
    if (top && top->resolvedVertices && top->vertexNormals && top->baseVertices) {
        h = fnv(fnv(kStart, top->resolvedVertices, values * sizeof(float)), top->vertexNormals, values * sizeof(float));
        std::vector<double> expected(top->baseVertices, top->baseVertices + values);
        for (TKSN_LayerDefinition* d : group ? group->GetAllLayers() : std::vector<TKSN_LayerDefinition*>()) {
            if (d->IsHidden() || !mesh->LayerDataSet) continue;
            TKSN_LayerIDIterator it, end;
            mesh->LayerDataSet->GetRawLayerDataIterators(it, end);
            for (; it != end; ++it)
                if (auto* map = it->first == d->GetID() ? dynamic_cast<TKSN_VertexMap*>(__GetThingyFromID(it->second))
                                                         : nullptr;
                    map && map->HasData() && map->Dim == 3 && size_t(map->Count) * 3 == values)
                    for (size_t i = 0; i < values; ++i) expected[i] += double(d->GetStrength()) * map->Data[i];
        }
        for (size_t v = 0; v < values; v += 3) {
            double s2 = 0.0, d2 = 0.0;
            for (size_t c = 0; c < 3; ++c) {
                const double r = top->resolvedVertices[v + c];
                s2 += (r - top->baseVertices[v + c]) * (r - top->baseVertices[v + c]);
                d2 += (r - expected[v + c]) * (r - expected[v + c]);
            }
            shown = std::max(shown, std::sqrt(s2));
            drift = std::max(drift, std::sqrt(d2));
        }
    }
    std::printf("KSN_TEST_SCULPTLEVEL %d %lld %.6f %.6f\n", top ? top->GetVCount() : 0, static_cast<long long>(h >> 1),
                shown, drift);
    std::fflush(stdout);
}

// "subd" writes, per object with a mesh, "KSN_TEST_SUBD name enabled levels
// current vertices polygons sculpt strength width height grey brighter
// darker diameter": the number of subdivision levels, the level on display, the top
// level's vertex and polygon counts, the largest distance (object units)
// between its resolved and base positions, then the "Displacement" channel
// of the mesh's first material that has one bound to a map: its strength
// and its map's size and how many of its pixels are 127, above or below
// (-1 and 0s without such a channel), and the mesh's diameter.
void ReportSubDivision()
{
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project ? Project->GetObjectList() : nullptr);
    for (int i = 0; objects && i < objects->Count(); ++i) {
        TKSN_Object* o = (*objects)[i];
        TKSN_Mesh* mesh = o ? o->Mesh.get() : nullptr;
        if (!mesh) continue;
        int levels = 0;
        while (mesh->GetSubD(levels)) ++levels;
        TKSN_SubDMesh* top = mesh->GetSubD_MaxLevel();
        double sculpt = 0.0;
        for (int v = 0; top && top->baseVertices && top->resolvedVertices && v < top->GetVCount(); ++v) {
            double d2 = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double d = double(top->resolvedVertices[3 * v + c]) - double(top->baseVertices[3 * v + c]);
                d2 += d * d;
            }
            sculpt = std::max(sculpt, std::sqrt(d2));
        }
        float strength = -1.0f;
        TQORMaterialMapSource* map = nullptr;
        for (int m = 0; !map && m < mesh->GetMaterialCount(); ++m) {
            TQORMaterial* material = mesh->GetMaterial(m);
            TQORMaterialChannel* channel = material ? material->GetChannelFromName("Displacement") : nullptr;
            auto* binding = channel && channel->GetMapID()
                                ? dynamic_cast<TQORMaterialMap*>(__GetThingyFromID(channel->GetMapID()))
                                : nullptr;
            map = binding ? binding->GetMapSource() : nullptr;
            if (map) strength = channel->Strength;
        }
        long long grey = 0, brighter = 0, darker = 0;
        // As shown: a layered map's composite of its layers.
        const unsigned char* p = map ? map->GetResolvedPixels() : nullptr;
        const int bpp = map ? map->GetBytesPerPixel() : 0;
        const size_t texels = p ? size_t(map->GetWidth()) * size_t(map->GetHeight()) : 0;
        for (size_t t = 0; bpp > 0 && t < texels; ++t) {
            const unsigned char g = p[t * size_t(bpp)];
            (g == 127 ? grey : g > 127 ? brighter : darker) += 1;
        }
        std::printf("KSN_TEST_SUBD %s %d %d %d %d %d %.6f %.6f %d %d %lld %lld %lld %.6f\n", o->GetName(),
                    mesh->SubDsEnabled ? 1 : 0, levels, mesh->GetCurrentSubDLevel(), top ? top->GetVCount() : 0,
                    top ? top->GetPCount() : 0, sculpt, double(strength), map ? map->GetWidth() : 0,
                    map ? map->GetHeight() : 0, grey, brighter, darker, double(mesh->boundsDiagonal));
    }
    std::fflush(stdout);
}

// "mapnames" writes "KSN_TEST_MAPNAMES [name]..." of the project's maps, in
// the order of its map list.
void ReportMapNames()
{
    std::printf("KSN_TEST_MAPNAMES");
    if (Project) {
        std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(Project->GetMapList());
        for (TQORMaterialMapSource* map : *maps)
            if (map) std::printf(" [%s]", map->GetName());
    }
    std::printf("\n");
    std::fflush(stdout);
}

// "groups" writes, per object with a mesh, "KSN_TEST_GROUPS object
// [name:polygons:highlighted]..." for its polygon groups and
// "KSN_TEST_MATERIALS object [...]" for its materials, in list order, each
// line ending with " other:N", the polygons whose index names no entry.
void ReportGroupsAndMaterials()
{
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project ? Project->GetObjectList() : nullptr);
    for (int i = 0; objects && i < objects->Count(); ++i) {
        TKSN_Object* o = (*objects)[i];
        TKSN_Mesh* mesh = o ? o->Mesh.get() : nullptr;
        if (!mesh) continue;
        for (const bool groups : {true, false}) {
            TKSN_TopTreeGroup* tree = groups ? static_cast<TKSN_TopTreeGroup*>(mesh->Groups2) : mesh->Materials;
            const int count = tree && tree->items ? tree->items->Count() : 0;
            std::vector<int> used(size_t(count), 0);
            int other = 0;
            for (int p = 0; p < mesh->GetPCount(); ++p) {
                const int index = groups ? mesh->Polygons[p].Group : mesh->Polygons[p].Material;
                if (index >= 0 && index < count)
                    ++used[size_t(index)];
                else
                    ++other;
            }
            std::printf("KSN_TEST_%s %s", groups ? "GROUPS" : "MATERIALS", o->GetName());
            for (int e = 0; e < count; ++e) {
                TKSN_Thingy* entry = (*tree->items)[e];
                std::printf(" [%s:%d:%d]", entry ? entry->GetName() : "", used[size_t(e)],
                            entry && entry->multiSelected ? 1 : 0);
            }
            std::printf(" other:%d\n", other);
        }
    }
    std::fflush(stdout);
}

// "channels" writes, per channel of every material of every object with a
// mesh, "KSN_TEST_CHANNEL object|material|channel r g b strength offset
// map|file": the colour 0..1, the strength and offset as stored (not x 100),
// the name of the map its binding shows ("-" for none) and the map file name
// the channel keeps for exchange files.
void ReportChannels()
{
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project ? Project->GetObjectList() : nullptr);
    for (int i = 0; objects && i < objects->Count(); ++i) {
        TKSN_Object* o = (*objects)[i];
        TKSN_Mesh* mesh = o ? o->Mesh.get() : nullptr;
        if (!mesh) continue;
        for (int m = 0; m < mesh->GetMaterialCount(); ++m) {
            TQORMaterial* material = mesh->GetMaterial(m);
            if (!material) continue;
            for (TQORMaterialChannel* ch : material->ArbChannels) {
                if (!ch) continue;
                auto* binding = ch->GetMapID() ? dynamic_cast<TQORMaterialMap*>(__GetThingyFromID(ch->GetMapID()))
                                               : nullptr;
                TQORMaterialMapSource* map = binding ? binding->GetMapSource() : nullptr;
                std::printf("KSN_TEST_CHANNEL %s|%s|%s %.4f %.4f %.4f %.4f %.4f %s|%s\n", o->GetName(),
                            material->GetName(), ch->GetName(), double(ch->Color[0]), double(ch->Color[1]),
                            double(ch->Color[2]), double(ch->Strength), double(ch->Offset),
                            map ? map->GetName() : "-", ch->GetMapFileName());
            }
        }
    }
    std::fflush(stdout);
}

// Esc held, as "hold:e" asks; the other keys as the keyboard has them.
bool EscHeldStandIn(TOSKeyNow key)
{
    switch (key) {
    case TOSKeyNow::Esc: return true;
    case TOSKeyNow::Shift: return wxGetKeyState(WXK_SHIFT);
    case TOSKeyNow::Ctrl: return wxGetKeyState(WXK_CONTROL);
    case TOSKeyNow::Alt: return wxGetKeyState(WXK_ALT);
    }
    return false;
}

// "seamsum" writes "KSN_TEST_SEAMSUM covered uncovered n mask" per map of
// the current object, for the image the brushes paint (the current map
// layer's image, else the map): FNV-1a over the colour bytes of the texels
// inside the map's UV triangles (overdraw 255), the same over the other
// texels, how many of those others there are, and FNV-1a over the whole
// mask plane (0 without one). A bleed writes only the uncovered texels.
void ReportSeamSums()
{
    for (TQORMaterialMapSource* map : CurrentObjectMaps()) {
        TKSN_MapLayerGroup* group = Project->MapLayers;
        const uint32_t current = group ? group->GetCurrentLayerID() : 0;
        auto* layer = current ? dynamic_cast<TKSN_LayerDefinition*>(__GetThingyFromID(current)) : nullptr;
        if (!layer && group) layer = group->GetFirstLayer();
        TQORMaterialMapSource* image = map->GetMapLayer(layer, false);
        TQORImageMap& overdraw = map->GetOverdrawMap();
        uint64_t covered = 1469598103934665603ull, uncovered = covered, mask = 0;
        long long outside = 0;
        const unsigned char* p = image ? image->GetPixels() : nullptr;
        const unsigned char* o = overdraw.GetPixels();
        const int bpp = image ? image->GetBytesPerPixel() : 0;
        const bool sameSize = image && overdraw.GetWidth() == image->GetWidth() &&
                              overdraw.GetHeight() == image->GetHeight();
        const size_t texels = p && o && sameSize ? size_t(image->GetWidth()) * size_t(image->GetHeight()) : 0;
        for (size_t i = 0; i < texels; ++i) {
            uint64_t& hash = o[i] == 255 ? covered : uncovered;
            outside += o[i] == 255 ? 0 : 1;
            for (int k = 0; k < bpp; ++k) hash = (hash ^ p[i * size_t(bpp) + size_t(k)]) * 1099511628211ull;
        }
        if (const unsigned char* m = image && image->IsAlphaMaskValid() ? image->GetAlphaMaskPixels() : nullptr) {
            mask = 1469598103934665603ull;
            for (size_t i = 0; i < size_t(image->GetWidth()) * size_t(image->GetHeight()); ++i)
                mask = (mask ^ m[i]) * 1099511628211ull;
        }
        std::printf("KSN_TEST_SEAMSUM %llu %llu %lld %llu\n", static_cast<unsigned long long>(covered),
                    static_cast<unsigned long long>(uncovered), outside, static_cast<unsigned long long>(mask));
    }
    std::fflush(stdout);
}

void SelectFirstMap()
{
    const std::vector<TQORMaterialMapSource*> maps = CurrentObjectMaps();
    if (!maps.empty()) maps.front()->multiSelected = true;
}

// "node:NAME" writes "KSN_TEST_NODE NAME x y w h visible" for every widget of
// that name in the main window's tree (window pixels), or "KSN_TEST_NODE NAME
// none"; "tool" writes "KSN_TEST_TOOL <name of the current tool>".
void ReportNodes(const std::string& name)
{
    bool found = false;
    if (MainWindow) {
        std::vector<TGui_Node*> stack{MainWindow};
        while (!stack.empty()) {
            TGui_Node* n = stack.back();
            stack.pop_back();
            if (name == n->GetName()) {
                found = true;
                std::printf("KSN_TEST_NODE %s %d %d %d %d %d\n", name.c_str(), int(n->AbsX), int(n->AbsY),
                            int(n->Width), int(n->Height), n->IsVisible(false) ? 1 : 0);
            }
            for (TGui_Node* c = n->FirstChild; c; c = c->Next) stack.push_back(c);
        }
    }
    if (!found) std::printf("KSN_TEST_NODE %s none\n", name.c_str());
    std::fflush(stdout);
}

// "brushthumbs" writes "KSN_TEST_BRUSHTHUMB <entry name> x y w h" (window
// pixels) for every thumbnail the two brush library pop-ups show, in tree
// order, so that a script can click an entry by its name.
void ReportBrushThumbnails()
{
    if (!MainWindow) return;
    for (TGui_Node* popup : {static_cast<TGui_Node*>(MainWindow->BrushImageLibraryWindow),
                             static_cast<TGui_Node*>(MainWindow->BrushShapeLibraryWindow)}) {
        std::vector<TGui_Node*> stack;
        if (popup && popup->IsVisible(false)) stack.push_back(popup);
        while (!stack.empty()) {
            TGui_Node* n = stack.back();
            stack.pop_back();
            TQORThingy* entry = n->ClickEvent && n->ClickEvent->GetOwnerID()
                                    ? __GetThingyFromID(n->ClickEvent->GetOwnerID())
                                    : nullptr;
            if (entry && n->Width == 32 && n->Height == 32 && n->IsVisible(false))
                std::printf("KSN_TEST_BRUSHTHUMB %s %d %d %d %d\n", entry->GetName(), int(n->AbsX), int(n->AbsY),
                            int(n->Width), int(n->Height));
            std::vector<TGui_Node*> children;
            for (TGui_Node* c = n->FirstChild; c; c = c->Next) children.push_back(c);
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
    }
    std::fflush(stdout);
}

// "modebar" writes the mode bar and what it is built from, in window pixels:
// "KSN_TEST_MODEBAR x y w h tab", a "KSN_TEST_TOOLLIST <list name>: a|b|..."
// per tool list it draws from (tools by name, separators left out), a
// "KSN_TEST_MODEBUTTON x y w h pressed <tool name>" per tool button, a
// "KSN_TEST_MODENODE x y w h <name>" per other widget of the bar (separators
// left out) and "KSN_TEST_TOOLPANEL <tool the tool window's box shows>".
void ReportModeBar()
{
    TGui_Node* bar = MainWindow ? MainWindow->ModeButtonBar : nullptr;
    if (!bar || !App) {
        std::printf("KSN_TEST_MODEBAR none\n");
        std::fflush(stdout);
        return;
    }
    std::printf("KSN_TEST_MODEBAR %d %d %d %d %d\n", int(bar->AbsX), int(bar->AbsY), int(bar->Width), int(bar->Height),
                int(App->GetToolTypeTab()));
    for (TKSN_ToolList* list : {App->navigationTools, App->transformationTools, App->selectionTools, App->paintTools,
                                App->deformationTools, App->modelingTools}) {
        if (!list) continue;
        std::printf("KSN_TEST_TOOLLIST %s:", list->GetName());
        const char* separator = " ";
        for (TKSN_Tool* tool : *list)
            if (tool) {
                std::printf("%s%s", separator, tool->GetName());
                separator = "|";
            }
        std::printf("\n");
    }
    for (TGui_Node* c = bar->FirstChild; c; c = c->Next) {
        if (dynamic_cast<TGui_Separator*>(c)) continue;
        if (auto* b = dynamic_cast<TKSN_ToolButton*>(c)) {
            auto* tool = dynamic_cast<TKSN_Tool*>(__GetThingyFromID(b->ToolID));
            std::printf("KSN_TEST_MODEBUTTON %d %d %d %d %d %s\n", int(c->AbsX), int(c->AbsY), int(c->Width),
                        int(c->Height), b->Pressed ? 1 : 0, tool ? tool->GetName() : "");
        } else {
            std::printf("KSN_TEST_MODENODE %d %d %d %d %s\n", int(c->AbsX), int(c->AbsY), int(c->Width), int(c->Height),
                        c->GetName());
        }
    }
    const char* shown = "";
    std::vector<TGui_Node*> stack;
    if (MainWindow->ToolWindow) stack.push_back(MainWindow->ToolWindow);
    while (!stack.empty()) {
        TGui_Node* n = stack.back();
        stack.pop_back();
        if (auto* box = dynamic_cast<TGui_DropDownBox*>(n); box && box->Box && std::strcmp(n->GetName(), "Tool") == 0) {
            shown = box->Box->GetName();
            break;
        }
        for (TGui_Node* c = n->FirstChild; c; c = c->Next) stack.push_back(c);
    }
    std::printf("KSN_TEST_TOOLPANEL %s\n", shown);
    std::fflush(stdout);
}

int CountSteps(TKSN_Undo_Node* list)
{
    int steps = 0;
    for (TKSN_Undo_Node* n = list; n; n = n->Next)
        if (!n->Prev || n->Prev->StepNumber != n->StepNumber) ++steps;
    return steps;
}

// "mesh" writes "KSN_TEST_MESH undo redo positions normals": the steps on the
// two undo lists and checksums of the current mesh's resolved positions and
// vertex normals (each value weighted by its place, so a moved vertex shows).
void ReportMesh()
{
    double positions = 0.0, normals = 0.0;
    if (TKSN_Mesh* mesh = Project ? Project->GetPolyMesh() : nullptr) {
        const size_t n = 3 * size_t(std::max(mesh->GetVCount(), 0));
        for (size_t i = 0; i < n; ++i) {
            const double weight = double(i % 97 + 1);
            if (mesh->resolvedVertices) positions += double(mesh->resolvedVertices[i]) * weight;
            if (mesh->vertexNormals) normals += double(mesh->vertexNormals[i]) * weight;
        }
    }
    std::printf("KSN_TEST_MESH %d %d %.6f %.6f\n", Project ? CountSteps(Project->UndoList) : 0,
                Project ? CountSteps(Project->RedoList) : 0, positions, normals);
    std::fflush(stdout);
}

// "usetool:NAME" raises what a click on that tool's button in the mode bar
// raises, so a tool can be chosen whether or not the bar shows its button.
void UseTool(const std::string& name)
{
    TKSN_ToolList* lists[] = {App->navigationTools, App->transformationTools, App->selectionTools,
                              App->paintTools, App->deformationTools, App->modelingTools, App->sculptTools,
                              App->additionalUtilities};
    for (TKSN_ToolList* list : lists)
        for (int i = 0; list && i < list->Count(); ++i)
            if (TKSN_Tool* tool = (*list)[i]; tool && name == tool->GetName()) {
                auto* e = new TQOREvent(nullptr, 0, 152);
                e->SetOwner(tool);
                e->intParameters[0] = -1;
                QOREvents_PushEvent(e);
                return;
            }
    std::printf("KSN_TEST_TOOL_MISSING %s\n", name.c_str());
    std::fflush(stdout);
}

// The first shown widget of the main window whose name, spaces around it
// not counted, is `name`, or, for "graphic=IMAGE", that shows the GUI image
// IMAGE (an icon button without a caption); null when there is none.
TGui_Node* FindShownNode(const std::string& name)
{
    const std::string byGraphic = "graphic=";
    TQORglutTexture* graphic = name.rfind(byGraphic, 0) == 0
                                   ? QORglut_Textures_GetTextureFromList(name.substr(byGraphic.size()).c_str())
                                   : nullptr;
    std::vector<TGui_Node*> stack;
    if (MainWindow) stack.push_back(MainWindow);
    while (!stack.empty()) {
        TGui_Node* n = stack.back();
        stack.pop_back();
        std::string_view shown = n->GetName();
        while (!shown.empty() && shown.front() == ' ') shown.remove_prefix(1);
        while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
        const bool named = graphic ? n->GetGraphic() == graphic : name == shown;
        if (named && n->IsVisible(false)) return n;
        for (TGui_Node* c = n->FirstChild; c; c = c->Next) stack.push_back(c);
    }
    return nullptr;
}

// "click:NAME" clicks the centre of the first shown widget of that name
// (spaces around the widget's name do not count); "click:NAME@dx,dy" clicks
// (dx, dy) pixels from its top left corner (a row's expander, left of its
// caption). Writes "KSN_TEST_NODE NAME none" when there is no such widget.
void ClickNode(const std::string& what, bool twice)
{
    std::string name = what;
    int dx = 0, dy = 0;
    bool offset = false;
    if (const size_t at = what.rfind('@'); at != std::string::npos && ParsePoint(what.substr(at + 1), dx, dy)) {
        name = what.substr(0, at);
        offset = true;
    }
    if (TGui_Node* n = FindShownNode(name)) {
        const int x = int(n->AbsX) + (offset ? dx : int(n->Width) / 2);
        const int y = int(n->AbsY) + (offset ? dy : int(n->Height) / 2);
        std::printf("KSN_TEST_CLICK %s %d %d\n", name.c_str(), x, y);
        std::fflush(stdout);
        SendMouse(wxEVT_LEFT_DOWN, x, y, true, false);
        SendMouse(wxEVT_LEFT_UP, x, y, false, false);
        // The toolkit reports a double click as a click, then the double
        // click in place of the second press, then its release.
        if (twice) {
            SendMouse(wxEVT_LEFT_DCLICK, x, y, true, false);
            SendMouse(wxEVT_LEFT_UP, x, y, false, false);
        }
        return;
    }
    std::printf("KSN_TEST_CLICK %s none\n", name.c_str());
    std::fflush(stdout);
}

// "pxnode:NAME@dx,dy" writes "KSN_TEST_PIXEL_AT x y r g b" for the pixel
// (dx, dy) from the top left corner of the first shown widget of that name
// (spaces around it do not count), for widgets a run places where the script
// cannot know beforehand (a material window opens at a random offset);
// "KSN_TEST_PIXEL_AT none" when there is no such widget.
void ReportNodePixel(const std::string& what)
{
    const size_t at = what.rfind('@');
    int dx = 0, dy = 0;
    const std::string name = at == std::string::npos ? what : what.substr(0, at);
    if (at != std::string::npos) ParsePoint(what.substr(at + 1), dx, dy);
    if (TGui_Node* n = FindShownNode(name)) {
        RunPointerStep("px:" + std::to_string(int(n->AbsX) + dx) + "," + std::to_string(int(n->AbsY) + dy));
        return;
    }
    std::printf("KSN_TEST_PIXEL_AT none\n");
    std::fflush(stdout);
}

// "hover:NAME" rests the pointer on the centre of the first shown widget of
// that name (spaces around it do not count), with a second move one pixel on
// so that the toolkit sees it arrive, as a user does before a sub-menu opens;
// writes "KSN_TEST_HOVER NAME x y", or "KSN_TEST_HOVER NAME none".
void HoverNode(const std::string& name)
{
    if (TGui_Node* n = FindShownNode(name)) {
        const int x = int(n->AbsX) + int(n->Width) / 2, y = int(n->AbsY) + int(n->Height) / 2;
        std::printf("KSN_TEST_HOVER %s %d %d\n", name.c_str(), x, y);
        std::fflush(stdout);
        SendMouse(wxEVT_MOTION, x - 1, y, false, false);
        SendMouse(wxEVT_MOTION, x, y, false, false);
        return;
    }
    std::printf("KSN_TEST_HOVER %s none\n", name.c_str());
    std::fflush(stdout);
}

// "toolbutton:NAME" clicks the centre of the mode bar's button for the tool
// named NAME, as a user picks a tool; writes "KSN_TEST_CLICK NAME x y" (or
// "KSN_TEST_CLICK NAME none" when the bar shows no such button).
void ClickToolButton(const std::string& name)
{
    TGui_Node* bar = MainWindow ? MainWindow->ModeButtonBar : nullptr;
    for (TGui_Node* c = bar ? bar->FirstChild : nullptr; c; c = c->Next) {
        auto* b = dynamic_cast<TKSN_ToolButton*>(c);
        auto* tool = b ? dynamic_cast<TKSN_Tool*>(__GetThingyFromID(b->ToolID)) : nullptr;
        if (!tool || name != tool->GetName() || !c->IsVisible(false)) continue;
        const int x = int(c->AbsX) + int(c->Width) / 2, y = int(c->AbsY) + int(c->Height) / 2;
        std::printf("KSN_TEST_CLICK %s %d %d\n", name.c_str(), x, y);
        std::fflush(stdout);
        SendMouse(wxEVT_LEFT_DOWN, x, y, true, false);
        SendMouse(wxEVT_LEFT_UP, x, y, false, false);
        return;
    }
    std::printf("KSN_TEST_CLICK %s none\n", name.c_str());
    std::fflush(stdout);
}

// "widget:NAME" writes "KSN_TEST_WIDGET NAME visible enabled checked" for
// every widget of that name in the main window's tree (checked: a button's
// or check box's pressed state), or "KSN_TEST_WIDGET NAME none".
void ReportWidgetStates(const std::string& name)
{
    bool found = false;
    std::vector<TGui_Node*> stack;
    if (MainWindow) stack.push_back(MainWindow);
    while (!stack.empty()) {
        TGui_Node* n = stack.back();
        stack.pop_back();
        if (name == n->GetName()) {
            found = true;
            const auto* button = dynamic_cast<TGui_Button*>(n);
            std::printf("KSN_TEST_WIDGET %s %d %d %d\n", name.c_str(), n->IsVisible(false) ? 1 : 0,
                        n->IsEnabled() ? 1 : 0, button && button->Pressed ? 1 : 0);
        }
        for (TGui_Node* c = n->FirstChild; c; c = c->Next) stack.push_back(c);
    }
    if (!found) std::printf("KSN_TEST_WIDGET %s none\n", name.c_str());
    std::fflush(stdout);
}

// The processor time this process has used so far, its threads included.
double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// "cpu" writes "KSN_TEST_CPU <seconds>", the time so far.
void ReportCpuTime()
{
    std::printf("KSN_TEST_CPU %.3f\n", CpuSeconds());
    std::fflush(stdout);
}

// "sleep:ms" leaves the program alone for that long: no frames are asked
// for, and the event loop runs as it would with nobody at the window. When
// it wakes it writes "KSN_TEST_SLEPT_CPU <seconds>", the processor time of
// the rest alone: read before the frame that the script's next step needs
// is asked for, since a step's frames are the script's work, not the
// program's (on a loaded machine two software-rendered frames cost more
// than the whole rest allows).
bool Sleeping = false;

void SleepFor(int milliseconds)
{
    static wxTimer* alarm = nullptr;
    static double asleepAt = 0.0;
    if (!alarm) {
        alarm = new wxTimer();
        alarm->Bind(wxEVT_TIMER, [](wxTimerEvent&) {
            std::printf("KSN_TEST_SLEPT_CPU %.3f\n", CpuSeconds() - asleepAt);
            std::fflush(stdout);
            Sleeping = false;
            QORglutPostRedisplay_Internal();
        });
    }
    Sleeping = true;
    asleepAt = CpuSeconds();
    alarm->StartOnce(std::max(1, milliseconds));
}

// "quit" asks the window to close from a timer event, which the toolkit
// delivers before paints: a call queued for its idle time would wait while a
// held press keeps the frames coming back to back (minutes, on a slow build
// under load).
void CloseFromATimer()
{
    static wxTimer* closer = nullptr;
    if (!closer) {
        closer = new wxTimer();
        closer->Bind(wxEVT_TIMER, [](wxTimerEvent&) {
            if (FramePtr) FramePtr->Close();
        });
    }
    closer->StartOnce(1);
}

// "idleevents:0" withholds the toolkit's idle events from the program, as a
// loop kept busy by paints does; "idleevents:1" lets them through again.
class TKSN_IdleEventWithholder : public wxEventFilter {
public:
    int FilterEvent(wxEvent& event) override
    {
        return Withheld && event.GetEventType() == wxEVT_IDLE ? Event_Ignore : Event_Skip;
    }
    bool Withheld = false;
};

void WithholdIdleEvents(bool withheld)
{
    // Never removed, so it is never destroyed while the toolkit still lists it.
    static TKSN_IdleEventWithholder* withholder = nullptr;
    if (!withholder) {
        withholder = new TKSN_IdleEventWithholder;
        wxEvtHandler::AddFilter(withholder);
    }
    withholder->Withheld = withheld;
}

void TypeText(const std::string& text)
{
    for (char c : text) {
        auto* e = new TQOREvent(KestruneEvents_CommandCB, MainWindow->GetID(), -9994);
        e->intParameters[0] = static_cast<unsigned char>(c);
        QOREvents_PushEvent(e);
    }
}

// "K:mods:key" presses the key with the modifiers held ("c" Ctrl, "a" Alt,
// "s" Shift), as a key-down event on the canvas, the way shortcuts arrive.
void PressShortcut(const std::string& text)
{
    const size_t colon = text.find(':');
    TestGLCanvas* canvas = FramePtr ? FramePtr->GetCanvas() : nullptr;
    if (colon == std::string::npos || colon + 1 >= text.size() || !canvas) return;
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.SetEventObject(canvas);
    for (char m : text.substr(0, colon)) {
        if (m == 'c') e.SetControlDown(true);
        if (m == 'a') e.SetAltDown(true);
        if (m == 's') e.SetShiftDown(true);
    }
    e.m_keyCode = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(text[colon + 1])));
    canvas->GetEventHandler()->ProcessEvent(e);
}

// Set by "wait:ms": no step runs before then.
std::chrono::steady_clock::time_point WaitUntil;

// Set by "size:w,h": the window system answers a resize some frames later,
// later still on a loaded machine, so no step runs until the canvas has the
// asked-for size, or for five seconds when it never gets it.
int PendingWidth = 0, PendingHeight = 0;
std::chrono::steady_clock::time_point PendingSizeUntil;

bool SizePending()
{
    if (PendingWidth <= 0) return false;
    if ((QORglutGetWindowWidth() == PendingWidth && QORglutGetWindowHeight() == PendingHeight) ||
        std::chrono::steady_clock::now() >= PendingSizeUntil) {
        PendingWidth = PendingHeight = 0;
        return false;
    }
    return true;
}

// "hooks" writes "KSN_TEST_HOOK <name> 0|1" for every entry of the hooks that
// start-up and the project register with the lower layers (1: registered),
// then "KSN_TEST_PAINT_DEPTH_BUFFER w h" (the application's paint depth
// buffer), "KSN_TEST_INTERACTIVE_MOTION 0|1" and "KSN_TEST_INPUT_AGE
// <seconds>" (since the last handled input: how long the motion has rested).
void ReportHooks()
{
    auto line = [](const char* name, bool set) { std::printf("KSN_TEST_HOOK %s %d\n", name, set ? 1 : 0); };
    line("gl.WindowHeight", QORglut_GetAssignedWindowHeight() > 0 &&
                                QORglut_GetAssignedWindowHeight() == QORglutGetWindowHeight());
    const TKSN_MeshApplicationHooks& app = KSN_GetMeshApplicationHooks();
    line("meshApp.GetToolTypeTab", app.GetToolTypeTab);
    line("meshApp.GetCurrentAnimationFrame", app.GetCurrentAnimationFrame);
    line("meshApp.IsTimeChangingForAnimation", app.IsTimeChangingForAnimation);
    line("meshApp.GetSelectionType", app.GetSelectionType);
    line("meshApp.GetObjectName", app.GetObjectName);
    const TKSN_MeshEditHooks& edit = KSN_GetMeshEditHooks();
    line("meshEdit.CancelVertexCulling", edit.CancelVertexCulling);
    line("meshEdit.SnapshotForUndo", edit.SnapshotForUndo);
    line("meshBlock.CreateNewMap", KSN_MeshBlockProjectHooks.CreateNewMap);
    line("meshBlock.SaveSculptLayers", KSN_MeshBlockProjectHooks.SaveSculptLayers);
    line("meshBlock.LoadSculptLayer", KSN_MeshBlockProjectHooks.LoadSculptLayer);
    const TKSN_MeshPaintingHooks& paint = KSN_GetMeshPaintingHooks();
    line("meshPainting.GetImportMapsOption", paint.GetImportMapsOption);
    line("meshPainting.GetMapFromSource", paint.GetMapFromSource);
    line("meshPainting.CreateNewMap", paint.CreateNewMap);
    line("meshPainting.ImportMap", paint.ImportMap);
    line("meshPainting.OnWholeMapChanged", paint.OnWholeMapChanged);
    line("meshPainting.GetActiveChannelFromMaterial", paint.GetActiveChannelFromMaterial);
    line("meshPainting.LocateFile", paint.LocateFile);
    line("meshPainting.GetPaintDepthBuffer", paint.GetPaintDepthBuffer);
    line("modeler.GetSymmetry", KSN_ModelerProjectHooks.GetSymmetry);
    line("modeler.GetSymmetryFlipped", KSN_ModelerProjectHooks.GetSymmetryFlipped);
    line("tool.IsConnectedSurfaceOnly", KSN_GetToolProjectHooks().IsConnectedSurfaceOnly);
    line("project.CleanNavigation", TKSN_Project::CleanNavigationHook);
    line("renderer.IsInteractionInProgress", KSN_GetRendererProjectHooks().IsInteractionInProgress);
    line("toolWindow.LockMouseWheel", KSN_GetToolWindowHooks().LockMouseWheel);
    line("toolWindow.UnlockMouseWheel", KSN_GetToolWindowHooks().UnlockMouseWheel);
    line("toolWindow.GetHoverPick", KSN_GetToolWindowHooks().GetHoverPick);
    const TKSN_SelectionProjectHooks& selection = KSN_GetSelectionProjectHooks();
    line("selection.BeforeSelect", selection.BeforeSelect);
    line("selection.AfterSelect", selection.AfterSelect);
    line("selection.CheckObjectAtClickedPoint", selection.CheckObjectAtClickedPoint);
    line("selection.PickPolygon", selection.PickPolygon);
    line("selection.GetPolygonLayerState", selection.GetPolygonLayerState);
    line("selection.SetupUndoForLayerAssignments", selection.SetupUndoForLayerAssignments);
    line("picker.OnExpandMaterial", KSN_PickerHooks.OnExpandMaterial);
    TKSN_DepthBuffer* depth = App ? App->paintDepthBuffer : nullptr;
    std::printf("KSN_TEST_PAINT_DEPTH_BUFFER %d %d\n", depth ? depth->width : -1, depth ? depth->height : -1);
    std::printf("KSN_TEST_INTERACTIVE_MOTION %d\n", Project && Project->InteractiveMotion ? 1 : 0);
    std::printf("KSN_TEST_INPUT_AGE %.3f\n", App ? App->inputTimer.Read() : -1.0);
    // The touch-up saturation ramp as start-up leaves it: entries 0, 1, 13, 25, 26, 255 (-1 when missing).
    std::printf("KSN_TEST_SATURATION_RAMP");
    for (int i : {0, 1, 13, 25, 26, 255}) std::printf(" %d", Saturation_Up_Table ? Saturation_Up_Table[i] : -1);
    std::printf("\n");
    std::fflush(stdout);
}

// The navigation steps: "views" writes "KSN_TEST_VIEW i x y z zoom autoview
// locked" per viewport (the look-at point), "KSN_TEST_NAV undo N redo M" (the
// view history's stacks), "KSN_TEST_INTERACTION 0|1" (the renderer's
// interaction hook) and "KSN_TEST_TRANSFORM name x y z sx sy sz select" per
// object with a mesh (its position, scale and the first vertex's weight)
// followed by "KSN_TEST_OBJECT_ROTATION name m0 .. m15", the viewports'
// rotations as "KSN_TEST_VIEW_ROTATION i m0 .. m15",
// and "KSN_TEST_GL_ERROR n" (the GL error flag, 0 for none);
// "nav:N" raises view command N as its menu item does.
void ReportViews()
{
    for (int i = 0; App && i < 4; ++i) {
        const TKSN_Viewport* v = App->viewports[i];
        if (!v) continue;
        std::printf("KSN_TEST_VIEW %d %.6f %.6f %.6f %.6f %d %d\n", i, v->LookAt[0], v->LookAt[1], v->LookAt[2],
                    v->GetZoom(), v->GetAutoView() ? 1 : 0, v->IsLocked() ? 1 : 0);
        std::printf("KSN_TEST_VIEW_ROTATION %d", i);
        for (const float m : v->RotationMatrix) std::printf(" %.6f", m);
        std::printf("\n");
    }
    std::printf("KSN_TEST_NAV undo %d redo %d\n", int(NavUndoStack.size()), int(NavRedoStack.size()));
    std::printf("KSN_TEST_GL_ERROR %d\n", int(glGetError()));
    const auto interaction = KSN_GetRendererProjectHooks().IsInteractionInProgress;
    std::printf("KSN_TEST_INTERACTION %d\n", interaction && interaction() ? 1 : 0);
    if (Project) {
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
        for (TKSN_Object* object : *objects) {
            const TKSN_Mesh* m = object && object->Mesh ? object->Mesh.get() : nullptr;
            if (!m) continue;
            std::printf("KSN_TEST_TRANSFORM %s %.6f %.6f %.6f %.6f %.6f %.6f %.6f\n", object->GetName(),
                        m->Transform_Pos[0], m->Transform_Pos[1], m->Transform_Pos[2], m->Transform_Scale[0],
                        m->Transform_Scale[1], m->Transform_Scale[2],
                        m->GetVCount() > 0 ? m->VertexInfo[0].Select : 0.0f);
            std::printf("KSN_TEST_OBJECT_ROTATION %s", object->GetName());
            for (const float r : m->RotationMatrix) std::printf(" %.6f", r);
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

// "weights" writes, per object with a mesh, "KSN_TEST_WEIGHTS name V w0 w1
// ..." (every vertex's working selection weight, 0..1, to six decimals) and
// "KSN_TEST_VERTEXFLAGS name V f0 f1 ...": each vertex's hidden (1), locked
// (4), open (0x80) and texture-seam (0x4000) bits, in hexadecimal.
void ReportVertexWeights()
{
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project ? Project->GetObjectList() : nullptr);
    for (int i = 0; objects && i < objects->Count(); ++i) {
        TKSN_Object* o = (*objects)[i];
        TKSN_Mesh* m = o ? o->Mesh.get() : nullptr;
        if (!m) continue;
        const int vertices = m->GetVCount();
        std::printf("KSN_TEST_WEIGHTS %s %d", o->GetName(), vertices);
        for (int v = 0; v < vertices; ++v) std::printf(" %.6f", double(m->VertexInfo[v].Select));
        std::printf("\nKSN_TEST_VERTEXFLAGS %s %d", o->GetName(), vertices);
        constexpr uint32_t shown = QORPoly_Hidden | QORPoly_Locked | QORVertex_OpenEdge | QORVertex_TextureSeam;
        for (int v = 0; v < vertices; ++v) std::printf(" %x", unsigned(m->VertexInfo[v].Flags & shown));
        std::printf("\n");
    }
    std::fflush(stdout);
}

// "polygons" writes "KSN_TEST_POLYGON object p material group select v/vt
// ..." for every polygon of every object with a mesh, and "KSN_TEST_VERTEX
// object v x y z" for every vertex (resolved positions, morphs applied), so a
// test sees which corners each polygon kept and where they are.
void ReportPolygons()
{
    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project ? Project->GetObjectList() : nullptr);
    for (int i = 0; objects && i < objects->Count(); ++i) {
        TKSN_Object* o = (*objects)[i];
        TKSN_Mesh* m = o ? o->Mesh.get() : nullptr;
        if (!m) continue;
        for (int p = 0; p < m->GetPCount(); ++p) {
            const TQORPolygon& q = m->Polygons[p];
            std::printf("KSN_TEST_POLYGON %s %d %d %d %.3f", o->GetName(), p, int(q.Material), int(q.Group),
                        double(q.Select));
            for (int c = 0; c < q.Count; ++c) std::printf(" %d/%d", q.Points[c].V, q.Points[c].VT);
            std::printf("\n");
        }
        for (int v = 0; m->resolvedVertices && v < m->GetVCount(); ++v) {
            const float* at = m->resolvedVertices + 3 * size_t(v);
            std::printf("KSN_TEST_VERTEX %s %d %.6f %.6f %.6f\n", o->GetName(), v, double(at[0]), double(at[1]),
                        double(at[2]));
        }
    }
    std::fflush(stdout);
}

// [SECTION] Modelling checks
// "selecty:Y" gives every vertex of the current object whose base position
// lies above Y (world units) the weight 1, every other 0: a cap of the
// default ball, standing in for a box selection of it. "modelprint" writes
// "KSN_TEST_MODELPRINT <hash> <vertices> <polygons>" for the current object:
// an exact hash (FNV-1a over the bits) of its positions, texture vertices,
// polygons with every attribute, weights, hidden and locked flags, morph
// deltas and stored selections.
void SelectAboveY(float limit)
{
    TKSN_Mesh* mesh = Project ? Project->GetPolyMesh() : nullptr;
    if (!mesh) return;
    for (int v = 0; v < mesh->GetVCount(); ++v)
        mesh->VertexInfo[v].Select = mesh->baseVertices[3 * v + 1] > limit ? 1.0f : 0.0f;
    mesh->AfterFullSelection();
    Project->OnAllViewportsChanged();
}

void ReportModelPrint()
{
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](const void* data, size_t bytes) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i) hash = (hash ^ b[i]) * 1099511628211ull;
    };
    TKSN_Mesh* mesh = Project ? Project->GetPolyMesh() : nullptr;
    if (mesh) {
        mix(mesh->baseVertices, 12 * size_t(std::max(mesh->GetVCount(), 0)));
        mix(mesh->tVertices, 8 * size_t(std::max(mesh->GetTVCount(), 0)));
        for (int v = 0; v < mesh->GetVCount(); ++v) {
            const uint32_t flags = mesh->VertexInfo[v].Flags & 0x5;
            mix(&mesh->VertexInfo[v].Select, 4);
            mix(&flags, 4);
        }
        for (int p = 0; p < mesh->GetPCount(); ++p) {
            const TQORPolygon& q = mesh->Polygons[p];
            const uint32_t flags = mesh->PolygonFlags[p] & 0x5;
            mix(&q.Material, 2);
            mix(&q.Group, 2);
            mix(&q.LayerFlags, 4);
            mix(&q.Select, 4);
            mix(&flags, 4);
            mix(q.Points, sizeof(TQORPolygonPoint) * size_t(std::max<int>(q.Count, 0)));
        }
        std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(mesh->GetMorphList());
        for (TKSN_Morph* morph : *morphs) {
            if (!morph || morph->IsKeptInMemory()) continue;
            mesh->BeginUsingMorph(morph);
            for (int v = 0; v < morph->GetVCount(); ++v) mix(morph->GetVertex(v), 12);
            mesh->EndUsingMorph(morph);
        }
        std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> selections(mesh->GetSelectionList());
        for (TKSN_Selection* selection : *selections) {
            if (!selection || selection->IsKeptInMemory()) continue;
            mesh->BeginUsingSelection(selection);
            for (int i = 0; i < selection->GetVCount(); ++i) {
                const float w = selection->GetVSelect(i);
                mix(&w, 4);
            }
            selection->NotInUse("EndUsingSelection");
        }
    }
    std::printf("KSN_TEST_MODELPRINT %016llx %d %d\n", static_cast<unsigned long long>(hash),
                mesh ? mesh->GetVCount() : 0, mesh ? mesh->GetPCount() : 0);
    std::fflush(stdout);
}

// "meshcheck" writes "KSN_TEST_MESHCHECK vertices V tvertices T polygons P
// badindex N badtv N degenerate N duplicate N stalenormal N" for the current
// object: corners naming no vertex or texture vertex (a mesh with texture
// vertices needs one per corner), polygons with fewer than three distinct
// vertices, polygons over the same vertex set as an earlier one, and
// polygons whose stored normal points away from their shape's; then
// "selected V P": vertices and polygons weighing more than a half.
void ReportMeshCheck()
{
    TKSN_Mesh* mesh = Project ? Project->GetPolyMesh() : nullptr;
    int badIndex = 0, badTV = 0, degenerate = 0, duplicate = 0, staleNormal = 0, selV = 0, selP = 0;
    if (mesh) {
        for (int v = 0; v < mesh->GetVCount(); ++v) selV += mesh->VertexInfo[v].Select > 0.5f ? 1 : 0;
        for (int p = 0; p < mesh->GetPCount(); ++p) selP += mesh->Polygons[p].Select > 0.5f ? 1 : 0;
        const int vc = mesh->GetVCount(), tvc = mesh->GetTVCount();
        std::vector<std::vector<int>> keys;
        for (int p = 0; p < mesh->GetPCount(); ++p) {
            const TQORPolygon& q = mesh->Polygons[p];
            std::vector<int> key;
            bool inRange = true;
            for (int c = 0; c < q.Count; ++c) {
                const int v = q.Points[c].V, t = q.Points[c].VT;
                if (v < 0 || v >= vc) inRange = false;
                else key.push_back(v);
                if (tvc > 0 && (t < 0 || t >= tvc)) ++badTV;
            }
            if (!inRange) ++badIndex;
            std::sort(key.begin(), key.end());
            key.erase(std::unique(key.begin(), key.end()), key.end());
            if (key.size() < 3) ++degenerate;
            keys.push_back(key);
            if (!inRange || !mesh->polygonNormals || !mesh->resolvedVertices) continue;
            double n[3] = {0, 0, 0};
            for (int c = 0; c < q.Count; ++c) {
                const float* a = mesh->resolvedVertices + 3 * q.Points[c].V;
                const float* b = mesh->resolvedVertices + 3 * q.Points[(c + 1) % q.Count].V;
                n[0] += (a[1] - b[1]) * (a[2] + b[2]);
                n[1] += (a[2] - b[2]) * (a[0] + b[0]);
                n[2] += (a[0] - b[0]) * (a[1] + b[1]);
            }
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            const float* s = mesh->polygonNormals + 3 * p;
            if (len > 1e-12 && (n[0] * s[0] + n[1] * s[1] + n[2] * s[2]) / len < 0.9) ++staleNormal;
        }
        std::vector<std::vector<int>> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 1; i < sorted.size(); ++i)
            if (sorted[i].size() >= 3 && sorted[i] == sorted[i - 1]) ++duplicate;
    }
    std::printf("KSN_TEST_MESHCHECK vertices %d tvertices %d polygons %d badindex %d badtv %d degenerate %d "
                "duplicate %d stalenormal %d selected %d %d\n",
                mesh ? mesh->GetVCount() : 0, mesh ? mesh->GetTVCount() : 0, mesh ? mesh->GetPCount() : 0, badIndex,
                badTV, degenerate, duplicate, staleNormal, selV, selP);
    std::fflush(stdout);
}

// "screen" writes "KSN_TEST_SCREEN v fx fy x y z" for every vertex of the
// current object: where the first viewport panel shows it, in the
// coordinates of the "vp:" steps (-1..1, y up), so a script can aim a box or
// a click at it, and its resolved position (morphs applied), in world units.
void ReportScreenPoints()
{
    TKSN_Mesh* mesh = Project ? Project->GetPolyMesh() : nullptr;
    TKSN_ViewportPanel* panel = MainWindow ? MainWindow->ViewportPanels[0] : nullptr;
    TKSN_Viewport* viewport = panel ? panel->GetViewport() : nullptr;
    for (int v = 0; mesh && viewport && mesh->resolvedVertices && v < mesh->GetVCount(); ++v) {
        const float* p = mesh->resolvedVertices + 3 * size_t(v);
        float at[3];
        KSN_TransformPoint(viewport->CombinedMatrix, p, at);
        std::printf("KSN_TEST_SCREEN %d %.5f %.5f %.6f %.6f %.6f\n", v, double(at[0]), double(at[1]), double(p[0]),
                    double(p[1]), double(p[2]));
    }
    std::fflush(stdout);
}

// "geometry" writes the current object's mesh in full: "KSN_TEST_GEOMETRY V
// T P", then "KSN_TEST_V i x y z w" per vertex (base position, working
// selection weight), "KSN_TEST_VT i u v" per texture vertex and
// "KSN_TEST_P i material group select v/vt ..." per polygon, so a test can
// check new vertices and texture vertices where they were made.
void ReportGeometry()
{
    TKSN_Mesh* mesh = Project ? Project->GetPolyMesh() : nullptr;
    const int vertices = mesh ? mesh->GetVCount() : 0, tvertices = mesh ? mesh->GetTVCount() : 0;
    const int polygons = mesh ? mesh->GetPCount() : 0;
    std::printf("KSN_TEST_GEOMETRY %d %d %d\n", vertices, tvertices, polygons);
    for (int v = 0; mesh && mesh->baseVertices && v < vertices; ++v) {
        const float* p = mesh->baseVertices + 3 * size_t(v);
        std::printf("KSN_TEST_V %d %.6f %.6f %.6f %.6f\n", v, double(p[0]), double(p[1]), double(p[2]),
                    double(mesh->VertexInfo[v].Select));
    }
    for (int t = 0; mesh && mesh->tVertices && t < tvertices; ++t)
        std::printf("KSN_TEST_VT %d %.6f %.6f\n", t, double(mesh->tVertices[2 * t]),
                    double(mesh->tVertices[2 * t + 1]));
    for (int p = 0; p < polygons; ++p) {
        const TQORPolygon& q = mesh->Polygons[p];
        std::printf("KSN_TEST_P %d %d %d %.6f", p, int(q.Material), int(q.Group), double(q.Select));
        for (int c = 0; c < q.Count; ++c) std::printf(" %d/%d", q.Points[c].V, q.Points[c].VT);
        std::printf("\n");
    }
    std::fflush(stdout);
}

// One step per settled frame: "c:N" queues command N ("c:N,I" with the
// index I, as a layer row or list item sends it), "k:text" types the
// text (window-input key events; "\r" is Enter), "f:path" answers the next
// file dialog, "report" writes the report, "quit" asks the window to close.
void RunScriptStep()
{
    if (Script.empty() || std::chrono::steady_clock::now() < WaitUntil) return;
    std::string step = Script.front();
    Script.pop_front();
    ScriptStarted = true;
    std::printf("KSN_TEST_STEP %s\n", step.c_str());
    std::fflush(stdout);
    if (step == "report") {
        Report();
    } else if (step == "quit") {
        CloseFromATimer();
    } else if (step.rfind("c:", 0) == 0) {
        auto* event = new TQOREvent(KestruneEvents_CommandCB, 0, std::atoi(step.c_str() + 2));
        if (const size_t comma = step.find(','); comma != std::string::npos)
            event->SetIndex(std::atoi(step.c_str() + comma + 1));
        QOREvents_PushEvent(event);
    } else if (step.rfind("k:", 0) == 0) {
        std::string text;
        for (size_t i = 2; i < step.size(); ++i) {
            if (step[i] == '\\' && i + 1 < step.size() && step[i + 1] == 'r') {
                text += '\r';
                ++i;
            } else {
                text += step[i];
            }
        }
        TypeText(text);
    } else if (step.rfind("f:", 0) == 0) {
        if (ActiveProvider) ActiveProvider->FileAnswers.push_back(step.substr(2));
    } else if (step.rfind("node:", 0) == 0) {
        ReportNodes(step.substr(5));
    } else if (step == "brushthumbs") {
        ReportBrushThumbnails();
    } else if (step.rfind("v:", 0) == 0) {
        // "v:N=value" sets interface variable N as a gauge or edit field does.
        auto* e = new TQOREvent(KestruneEvents_CommandCB, 0, std::atoi(step.c_str() + 2));
        e->operationMode = 1;
        const size_t equals = step.find('=');
        e->floatParameters[0] = equals == std::string::npos ? 0.0f : float(std::atof(step.c_str() + equals + 1));
        // Switches read the integer slot.
        e->intParameters[0] = int(e->floatParameters[0]);
        QOREvents_PushEvent(e);
    } else if (step.rfind("key:", 0) == 0 && step.size() > 4) {
        // A character key as the toolkit delivers it to the canvas ("key:\r": Enter).
        if (TestGLCanvas* canvas = FramePtr ? FramePtr->GetCanvas() : nullptr) {
            const std::string name = step.substr(4);
            const unsigned char key = name == "\\r" ? 13 : name == "\\e" ? 27 : static_cast<unsigned char>(step[4]);
            wxKeyEvent e(wxEVT_CHAR);
            e.SetEventObject(canvas);
            e.m_keyCode = key;
            e.m_uniChar = key;
            canvas->GetEventHandler()->ProcessEvent(e);
        }
    } else if (step.rfind("uk:", 0) == 0 && step.size() > 3) {
        // "uk:HEX" types the character of that code point as the frame gets
        // it from the keyboard: Latin-1 with its key code, wider ones with the
        // code point alone. Nothing is written.
        if (TestGLCanvas* canvas = FramePtr ? FramePtr->GetCanvas() : nullptr) {
            const auto code = static_cast<wxChar>(std::strtoul(step.c_str() + 3, nullptr, 16));
            wxKeyEvent e(wxEVT_CHAR);
            e.SetEventObject(canvas);
            e.m_keyCode = code < 256 ? int(code) : WXK_NONE;
            e.m_uniChar = code;
            canvas->GetEventHandler()->ProcessEvent(e);
        }
    } else if (step == "state") {
        std::printf("KSN_TEST_STATE wheel-locked %d frame %d\n", MouseWheelLocked ? 1 : 0,
                    int(KSN_MeshApp_GetCurrentAnimationFrame()));
        std::fflush(stdout);
    } else if (step == "tiling") {
        // "KSN_TEST_TILING style S centre x y z width w height h repeat r
        // rotation m0 .. m15": the project's brush tiling state.
        if (Project) {
            const float* c = Project->TileCentre;
            std::printf("KSN_TEST_TILING style %d centre %.6f %.6f %.6f width %.6f height %.6f repeat %.6f rotation",
                        Project->BrushTilingStyle, double(c[0]), double(c[1]), double(c[2]),
                        double(Project->TileWidth), double(Project->TileHeight), double(Project->TileRepeat));
            for (float m : Project->TileRotationMatrix) std::printf(" %.6f", double(m));
            std::printf("\n");
            std::fflush(stdout);
        }
    } else if (step.rfind("size:", 0) == 0) {
        // "size:w,h" gives the main window that client size, as a user
        // dragging the frame's corner does; "size:max" / "size:restore"
        // maximise and restore it from the title bar. Nothing is written.
        int width = 0, height = 0;
        if (!FramePtr) {
        } else if (step == "size:max") {
            FramePtr->Maximize(true);
        } else if (step == "size:restore") {
            FramePtr->Maximize(false);
        } else if (ParsePoint(step.substr(5), width, height)) {
            FramePtr->SetClientSize(width, height);
            PendingWidth = width, PendingHeight = height;
            PendingSizeUntil = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        }
    } else if (step.rfind("wait:", 0) == 0) {
        WaitUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(step.c_str() + 5));
    } else if (step.rfind("K:", 0) == 0) {
        PressShortcut(step.substr(2));
    } else if (step.rfind("clip:", 0) == 0) {
        // "clip:text" is what pastes read from the clipboard from then on. It writes nothing.
        if (ActiveProvider) ActiveProvider->ClipboardText = step.substr(5);
    } else if (step.rfind("edkey:", 0) == 0) {
        // "edkey:mods:NAME" presses an editing key (home, end, left, right,
        // back, delete, tab, esc) with the modifiers held ("c", "a", "s"), as
        // a key-down and then a character event on the canvas. It writes nothing.
        // Also up, down and f1 to f12, the special keys of the hot-key table.
        const std::string rest = step.substr(6);
        const size_t colon = rest.find(':');
        const std::string name = colon == std::string::npos ? rest : rest.substr(colon + 1);
        const std::string mods = colon == std::string::npos ? "" : rest.substr(0, colon);
        const int function = name.size() > 1 && name[0] == 'f' ? std::atoi(name.c_str() + 1) : 0;
        const int code = name == "home"     ? WXK_HOME
                         : name == "end"    ? WXK_END
                         : name == "left"   ? WXK_LEFT
                         : name == "right"  ? WXK_RIGHT
                         : name == "back"   ? WXK_BACK
                         : name == "delete" ? WXK_DELETE
                         : name == "tab"    ? WXK_TAB
                         : name == "esc"    ? WXK_ESCAPE
                         : name == "up"     ? WXK_UP
                         : name == "down"   ? WXK_DOWN
                         : function >= 1 && function <= 12 ? WXK_F1 + function - 1
                                            : 0;
        if (TestGLCanvas* canvas = FramePtr ? FramePtr->GetCanvas() : nullptr; canvas && code) {
            for (wxEventType type : {wxEVT_KEY_DOWN, wxEVT_CHAR}) {
                wxKeyEvent e(type);
                e.SetEventObject(canvas);
                e.SetControlDown(mods.find('c') != std::string::npos);
                e.SetAltDown(mods.find('a') != std::string::npos);
                e.SetShiftDown(mods.find('s') != std::string::npos);
                e.m_keyCode = code;
                e.m_uniChar = code < 128 ? code : 0;
                canvas->GetEventHandler()->ProcessEvent(e);
            }
        }
    } else if (step.rfind("hold:", 0) == 0) {
        // "hold:mods" holds the modifiers ("c" Ctrl, "a" Alt, "s" Shift) for
        // the mouse presses that follow, as if kept down on the keyboard, and
        // "e" holds Esc for the long operations that poll it; "hold:" lets
        // them go. It writes nothing.
        int held = 0;
        for (char m : step.substr(5)) held |= m == 's' ? 1 : m == 'c' ? 2 : m == 'a' ? 4 : 0;
        QORglut_HeldModifiersStandIn = step.size() > 5 ? held : -1;
        OSKeyHeldRightNowHook = step.find('e', 5) == std::string::npos ? nullptr : EscHeldStandIn;
    } else if (step.rfind("click:", 0) == 0) {
        ClickNode(step.substr(6), false);
    } else if (step.rfind("pxnode:", 0) == 0) {
        ReportNodePixel(step.substr(7));
    } else if (step.rfind("hover:", 0) == 0) {
        HoverNode(step.substr(6));
    } else if (step == "mesh") {
        ReportMesh();
    } else if (step.rfind("usetool:", 0) == 0) {
        UseTool(step.substr(8));
    } else if (step == "morphs") {
        // "KSN_TEST_MORPHS object [name:strength%] ..." and "KSN_TEST_SELECTIONS
        // object [name] ..." per object with a mesh, in tree order, then
        // "KSN_TEST_MORPH_UNION name strength% members" per morph union, so a
        // test sees which morph a row drives.
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project ? Project->GetObjectList() : nullptr);
        for (int i = 0; objects && i < objects->Count(); ++i)
            if (TKSN_Object* o = (*objects)[i]; o && o->Mesh) {
                std::printf("KSN_TEST_MORPHS %s", o->GetName());
                std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(o->Mesh->GetMorphList());
                for (int m = 0; morphs && m < morphs->Count(); ++m)
                    std::printf(" [%s:%.0f]", (*morphs)[m]->GetName(), (*morphs)[m]->Strength * 100.0);
                std::printf("\nKSN_TEST_SELECTIONS %s", o->GetName());
                std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> selections(o->Mesh->GetSelectionList());
                for (int m = 0; selections && m < selections->Count(); ++m)
                    std::printf(" [%s]", (*selections)[m]->GetName());
                std::printf("\n");
            }
        std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project ? Project->GetMorphUnionList() : nullptr);
        for (int i = 0; unions && i < unions->Count(); ++i)
            if (TKSN_MorphUnion* u = (*unions)[i])
                std::printf("KSN_TEST_MORPH_UNION %s %.0f %d\n", u->GetName(), u->Strength * 100.0, u->ItemIDs.Count());
        std::fflush(stdout);
    } else if (step == "layers") {
        // "KSN_TEST_LAYERS [slot:name:polygons]..." for the enabled polygon
        // layers 0-29 of the current object's mesh, then " current N".
        TKSN_Mesh* mesh = Project ? Project->GetPolyMesh() : nullptr;
        std::printf("KSN_TEST_LAYERS");
        for (int slot = 0; Project && slot < 30; ++slot) {
            TKSN_Layer* layer = Project->PolygonLayers[slot];
            if (!layer || !layer->IsEnabled()) continue;
            const uint32_t bit = 1u << ((slot + 31) % 32);
            int count = 0;
            for (int p = 0; mesh && p < mesh->GetPCount(); ++p) count += (mesh->Polygons[p].LayerFlags & bit) ? 1 : 0;
            std::printf(" [%d:%s:%d]", slot, layer->GetName(), count);
        }
        std::printf(" current %d\n", Project ? Project->CurrentLayerIndex : -1);
        std::fflush(stdout);
    } else if (step == "layermasks") {
        // "KSN_TEST_LAYERMASKS object mask..." (hexadecimal) and
        // "KSN_TEST_POLYSTATE object flags" ('.' shown, 'h' hidden, 'l'
        // locked, 'b' both, one a polygon) per object with a mesh, then
        // "KSN_TEST_DISPLAYMODES" with the four viewports' display modes, so a
        // test can compare layer assignments bit for bit.
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project ? Project->GetObjectList() : nullptr);
        for (int i = 0; objects && i < objects->Count(); ++i) {
            TKSN_Object* o = (*objects)[i];
            TKSN_Mesh* m = o ? o->Mesh.get() : nullptr;
            if (!m) continue;
            std::printf("KSN_TEST_LAYERMASKS %s", o->GetName());
            for (int p = 0; p < m->GetPCount(); ++p) std::printf(" %x", unsigned(m->Polygons[p].LayerFlags));
            std::printf("\nKSN_TEST_POLYSTATE %s ", o->GetName());
            for (int p = 0; m->PolygonFlags && p < m->GetPCount(); ++p) {
                const bool hidden = m->PolygonFlags[p] & QORPoly_Hidden, locked = m->PolygonFlags[p] & QORPoly_Locked;
                std::putchar(hidden && locked ? 'b' : hidden ? 'h' : locked ? 'l' : '.');
            }
            std::printf("\n");
        }
        std::printf("KSN_TEST_DISPLAYMODES");
        for (int i = 0; App && i < 4; ++i) std::printf(" %d", App->viewports[i] ? App->viewports[i]->DisplayMode : -1);
        std::printf("\n");
        std::fflush(stdout);
    } else if (step == "meshes") {
        // "KSN_TEST_MESHES name vertices polygons" per object with a mesh.
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project ? Project->GetObjectList() : nullptr);
        for (int i = 0; objects && i < objects->Count(); ++i)
            if (TKSN_Object* o = (*objects)[i]; o && o->Mesh)
                std::printf("KSN_TEST_MESHES %s %d %d\n", o->GetName(), o->Mesh->GetVCount(), o->Mesh->GetPCount());
        std::fflush(stdout);
    } else if (step.rfind("dclick:", 0) == 0) {
        ClickNode(step.substr(7), true);
    } else if (step == "hooks") {
        ReportHooks();
    } else if (step == "cpu") {
        ReportCpuTime();
    } else if (step.rfind("sleep:", 0) == 0) {
        SleepFor(std::atoi(step.c_str() + 6));
    } else if (step.rfind("idleevents:", 0) == 0) {
        WithholdIdleEvents(std::atoi(step.c_str() + 11) == 0);
    } else if (step == "tool") {
        std::printf("KSN_TEST_TOOL %s\n", App && App->currentTool ? App->currentTool->GetName() : "");
        std::fflush(stdout);
    } else if (step == "modebar") {
        ReportModeBar();
    } else if (step.rfind("vp:", 0) == 0 || step.rfind("vm:", 0) == 0 || step.rfind("vr:", 0) == 0) {
        RunViewportPointerStep(step);
    } else if (step == "views") {
        ReportViews();
    } else if (step.rfind("nav:", 0) == 0) {
        QOREvents_PushEvent(new TQOREvent(TKSN_Navigator::NavigatorCommandsCB, 0, std::atoi(step.c_str() + 4)));
    } else if (step.rfind("selecty:", 0) == 0) {
        SelectAboveY(float(std::atof(step.c_str() + 8)));
    } else if (step == "modelprint") {
        ReportModelPrint();
    } else if (step == "overlaps") {
        // "overlaps" writes "KSN_TEST_OVERLAPS N M first..." for the current
        // object: how many polygons carry the texture-overlap mark, whether the
        // viewport's polygon warning marker shows (1) and the warning's text,
        // then the first ten marked polygons.
        TKSN_Mesh* mesh = Project ? Project->GetPolyMesh() : nullptr;
        std::string first;
        int count = 0;
        for (int p = 0; mesh && mesh->PolygonFlags && p < mesh->GetPCount(); ++p)
            if (mesh->PolygonFlags[p] & KSN_POLY_TEXTURE_OVERLAP && ++count <= 10) first += " " + std::to_string(p);
        const bool marker = MainWindow && MainWindow->LockIcon && MainWindow->LockIcon->IsVisible(false);
        std::printf("KSN_TEST_OVERLAPS %d %d%s\n", count, marker ? 1 : 0, first.c_str());
        std::printf("KSN_TEST_POLYGON_WARNING %s\n", PolygonHoverOverWarningHint);
        std::fflush(stdout);
    } else if (step == "meshcheck") {
        ReportMeshCheck();
    } else if (step == "pnormals") {
        // "KSN_TEST_PNORMAL p sx sy sz": the stored normal of every polygon of the current object.
        TKSN_Mesh* mesh = Project ? Project->GetPolyMesh() : nullptr;
        for (int p = 0; mesh && mesh->polygonNormals && p < mesh->GetPCount(); ++p)
            std::printf("KSN_TEST_PNORMAL %d %.4f %.4f %.4f\n", p, double(mesh->polygonNormals[3 * p]),
                        double(mesh->polygonNormals[3 * p + 1]), double(mesh->polygonNormals[3 * p + 2]));
        std::fflush(stdout);
    } else if (step == "polygons") {
        ReportPolygons();
    } else if (step == "weights") {
        ReportVertexWeights();
    } else if (step == "screen") {
        ReportScreenPoints();
    } else if (step == "geometry") {
        ReportGeometry();
    } else if (step.rfind("touchuptype:", 0) == 0) {
        // The current touch-up modeller's operation, as its "Type" list sets it.
        if (auto* modeler = App ? dynamic_cast<TKSN_TouchupModeler*>(App->currentTool) : nullptr)
            modeler->OperationType = std::atoi(step.c_str() + 12);
    } else if (step == "touchupmodel") {
        // "KSN_TEST_TOUCHUPMODEL down V focus 0|1 undo N": the current touch-up
        // modeller's pressed vertex, the tool focus and the undo steps.
        auto* modeler = App ? dynamic_cast<TKSN_TouchupModeler*>(App->currentTool) : nullptr;
        std::printf("KSN_TEST_TOUCHUPMODEL down %d focus %d undo %d\n", modeler ? modeler->MouseDownVertex : -2,
                    Project && Project->DoesToolHaveFocus() ? 1 : 0, Project ? CountSteps(Project->UndoList) : 0);
        std::fflush(stdout);
    } else if (step == "touchup") {
        // "KSN_TEST_TOUCHUP sampler 0|1 worker 0|1 bracket 0|1 focus 0|1 points N undo N": the
        // touch-up stroke's threads, the paint bracket, the tool focus, the
        // current brush's points and the steps on the undo list.
        auto* brush = App ? dynamic_cast<TKSN_TouchupBrush*>(App->currentTool) : nullptr;
        std::printf("KSN_TEST_TOUCHUP sampler %d worker %d bracket %d focus %d points %d undo %d\n",
                    MousePointWorkhorse && MousePointWorkhorse->IsThreadActive() ? 1 : 0,
                    OverlayWorkhorse && OverlayWorkhorse->ThreadStarted ? 1 : 0,
                    Project && Project->PaintingFlag ? 1 : 0, Project && Project->DoesToolHaveFocus() ? 1 : 0,
                    brush ? brush->Points->Count() : -1, Project ? CountSteps(Project->UndoList) : 0);
        std::fflush(stdout);
    } else if (step.rfind("answer:", 0) == 0) {
        // "answer:ync..." answers the next yes/no boxes in order (y Yes, n No, c Cancel). It writes nothing.
        for (char c : step.substr(7))
            if (ActiveProvider && (c == 'y' || c == 'n' || c == 'c')) ActiveProvider->BoxAnswers.push_back(c);
    } else if (step.rfind("colour:", 0) == 0) {
        // "colour:r,g,b" answers the next colour dialog (bytes).
        int r = 0, g = 0, b = 0;
        if (ActiveProvider && std::sscanf(step.c_str() + 7, "%d,%d,%d", &r, &g, &b) == 3)
            ActiveProvider->ColourAnswers.push_back({static_cast<unsigned char>(std::clamp(r, 0, 255)),
                                                     static_cast<unsigned char>(std::clamp(g, 0, 255)),
                                                     static_cast<unsigned char>(std::clamp(b, 0, 255))});
    } else if (step == "swatch") {
        ReportSwatch();
    } else if (step == "mapsum") {
        ReportMapSums();
    } else if (step == "subd") {
        ReportSubDivision();
    } else if (step.rfind("memory:", 0) == 0) {
        // "memory:N" makes the machine seem to have N bytes of physical
        // memory available, so that a subdivision meets its memory limit
        // without gigabytes; "memory:system" asks the system again. It
        // writes nothing.
        static uint64_t available = 0;
        available = std::strtoull(step.c_str() + 7, nullptr, 10);
        QORAvailablePhysicalMemoryHook =
            step == "memory:system" ? nullptr : +[]() -> uint64_t { return available; };
    } else if (step == "subdbuilds") {
        // "subdbuilds" writes "KSN_TEST_SUBDBUILDS n": how many times the
        // levels of a mesh were built since start-up.
        std::printf("KSN_TEST_SUBDBUILDS %d\n", KSN_SubDLevelBuildCount());
        std::fflush(stdout);
    } else if (step == "seamsum") {
        ReportSeamSums();
    } else if (step.rfind("dropfile:", 0) == 0) {
        // "dropfile:x,y,path" drops the file at window pixel (x, y) onto the
        // frame, as a file manager does. It writes nothing.
        int x = 0, y = 0, used = 0;
        std::string path;
        if (std::sscanf(step.c_str() + 9, "%d,%d,%n", &x, &y, &used) == 2 && used > 0)
            path = step.substr(9 + size_t(used));
        if (FramePtr && !path.empty()) {
            // The event takes the array over.
            auto* files = new wxString[1]{wxString::FromUTF8(path.c_str())};
            wxDropFilesEvent drop(wxEVT_DROP_FILES, 1, files);
            drop.m_pos = wxPoint(x, y);
            drop.SetEventObject(FramePtr);
            FramePtr->GetEventHandler()->ProcessEvent(drop);
        }
    } else if (step == "groups") {
        ReportGroupsAndMaterials();
    } else if (step == "channels") {
        ReportChannels();
    } else if (step == "mapnames") {
        ReportMapNames();
    } else if (step == "maplayers") {
        ReportMapLayers();
    } else if (step == "sculptlayers") {
        ReportSculptLayers();
    } else if (step == "sculptsides") {
        ReportSculptSides();
    } else if (step == "maps") {
        // "maps" writes "KSN_TEST_MAPNODE x y w h visible highlighted name"
        // for each thumbnail of the Maps tab (window pixels; visible: inside
        // the tab's shown area), then "KSN_TEST_MAPS_PANEL x y w h" for the tab.
        TGui_Node* panel = MainWindow ? MainWindow->MapsNode : nullptr;
        for (TGui_Node* n = panel ? panel->FirstChild : nullptr; n; n = n->Next) {
            auto* thumb = dynamic_cast<TKSN_MapNode*>(n);
            if (!thumb) continue;
            auto* map = dynamic_cast<TQORMaterialMapSource*>(__GetThingyFromID(thumb->MapID));
            std::printf("KSN_TEST_MAPNODE %d %d %d %d %d %d %s\n", int(n->AbsX), int(n->AbsY), int(n->Width),
                        int(n->Height), n->IsVisible(false) ? 1 : 0, map && map->multiSelected ? 1 : 0,
                        map ? map->GetName() : "");
        }
        if (panel)
            std::printf("KSN_TEST_MAPS_PANEL %d %d %d %d\n", int(panel->AbsX), int(panel->AbsY), int(panel->Width),
                        int(panel->Height));
        std::fflush(stdout);
    } else if (step == "mapselect") {
        SelectFirstMap();
    } else if (step.rfind("pathmode:", 0) == 0) {
        // "pathmode:N" sets the current touch-up brush's path mode (1: presses build a path Enter applies).
        if (auto* brush = App ? dynamic_cast<TKSN_TouchupBrush*>(App->currentTool) : nullptr)
            brush->PathMode = std::atoi(step.c_str() + 9);
    } else if (step.rfind("pxdark:", 0) == 0) {
        // "pxdark:x0,y0,x1,y1" writes "KSN_TEST_DARK n": how many pixels of
        // that window rectangle (ends excluded) are dark (r + g + b < 384),
        // as text on a light panel is.
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0, dark = 0;
        if (std::sscanf(step.c_str() + 7, "%d,%d,%d,%d", &x0, &y0, &x1, &y1) == 4) {
            glFinish();
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    int rgb[3];
                    ReadPixel(x, y, rgb);
                    dark += rgb[0] + rgb[1] + rgb[2] < 384 ? 1 : 0;
                }
        }
        std::printf("KSN_TEST_DARK %d\n", dark);
        std::fflush(stdout);
    } else if (step == "hint") {
        // "hint" writes "KSN_TEST_HINT_LINE text" for each line the hint
        // panel shows, top down.
        for (TGui_Node* n = MainWindow && MainWindow->HintPanel ? MainWindow->HintPanel->FirstChild : nullptr; n;
             n = n->Next)
            std::printf("KSN_TEST_HINT_LINE %s\n", n->GetName());
        std::fflush(stdout);
    } else if (step.rfind("toolbutton:", 0) == 0) {
        ClickToolButton(step.substr(11));
    } else if (step.rfind("widget:", 0) == 0) {
        ReportWidgetStates(step.substr(7));
    } else if (step.rfind("fieldtext:", 0) == 0) {
        // "fieldtext:x,y" writes "KSN_TEST_FIELDTEXT x,y text": what the
        // edit field under that window pixel shows, or "none" when there is none.
        int x = 0, y = 0;
        TGui_Node* found = nullptr;
        TGui_Master* master = MainWindow ? MainWindow->GetMaster() : nullptr;
        if (master && ParsePoint(step.substr(10), x, y))
            TGui_Master::GetNodeFromCoordsRecurse(master->FirstChild, x, y, &found);
        const auto* field = dynamic_cast<TGui_EditField*>(found);
        std::printf("KSN_TEST_FIELDTEXT %d,%d %s\n", x, y, field ? field->GetText() : "none");
        std::fflush(stdout);
    } else {
        RunPointerStep(step);
    }
}

void ScriptDisplayCB()
{
    if (ProbedDisplay) ProbedDisplay();
    if (Script.empty() || Sleeping || !Settled()) return;
    // The first step waits for the program's first idle pass, which finishes
    // deferred start-up work (the culling the tool panel is built with); a
    // user's first click never comes before it, a script's could on a
    // loaded machine. Five seconds at most.
    static const auto firstIdleDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The events that pass queues (a tool panel rebuilt) are waited for too.
    if (!ScriptStarted && App && (!App->idleOrPassiveDone || QOREvents_GetEventCount() > 0) &&
        std::chrono::steady_clock::now() < firstIdleDeadline) {
        QORglutPostRedisplay_Internal();
        return;
    }
    if (SizePending()) {
        QORglutPostRedisplay_Internal();
        return;
    }
    RunScriptStep();
    if (Sleeping) return;
    // Keep frames coming until the script is done. Until the program has
    // settled no frame is asked for: start-up, the splash timer and the first
    // commands must bring the frames themselves.
    QORglutPostRedisplay_Internal();
}

} // namespace

void KSN_InstallTestDialogs()
{
    const char* mode = std::getenv("KSN_TEST_DIALOGS");
    if (!mode) return;
    static TKSN_TestDialogProvider automatic(false), alwaysYes(true);
    if (std::strcmp(mode, "auto") == 0) ActiveProvider = &automatic;
    if (std::strcmp(mode, "yes") == 0) ActiveProvider = &alwaysYes;
    if (ActiveProvider) OS.SetDialogProvider(ActiveProvider);
}

void KSN_InstallTestProbe()
{
    if (const char* script = std::getenv("KSN_TEST_SCRIPT")) {
        std::stringstream steps(script);
        for (std::string step; std::getline(steps, step, ';');)
            if (!step.empty()) Script.push_back(step);
        ProbedDisplay = fOnDisplay;
        QORglutDisplayFunc(ScriptDisplayCB);
        QORglutPostRedisplay_Internal();
        return;
    }
    if (!std::getenv("KSN_TEST_PROBE_PIXEL")) return;
    ProbedDisplay = fOnDisplay;
    QORglutDisplayFunc(ProbeDisplayCB);
}
