// The viewport panel's life, its pointer input to the current tool, the
// hover read-out and the polygon warnings under the pointer.
//
// Index:
//   [SECTION] Globals and helpers
//   [SECTION] Construction and lookup
//   [SECTION] Presses, motion, double clicks
//   [SECTION] Hover read-out
//   [SECTION] Polygon warnings and layer colours
#include "KSN_ViewportPanel.h"

#include "GuiMaster.h"
#include "KSN_Application.h"
#include "KSN_Gui_MainWindow.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_PolygonLayer.h"
#include "KSN_Project.h"
#include "KSN_RendererUtils.h"
#include "KSN_Tool.h"
#include "KSN_Viewport.h"
#include "KestruneEvents.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORThingy.h"
#include "QORglut.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

// [SECTION] Globals and helpers

int OnPassive_Closest_ip = 0;
// Test this ID to learn whether the last read-out had a hit: OnPassive_Closest_ip is 0 both for no
// hit and for polygon 0.
uint32_t OnPassive_Closest_Mesh_ID = 0;
// UpdatePolyInfoNode clears and fills this, and OnPassive then puts it at the head of the hint. An
// empty string means no warning.
char PolygonHoverOverWarningHint[256] = {};
bool WeakSelectionInHoveredOverPolygon = false;

namespace {

// A fixed text buffer that appends with bounded formatting; what does not
// fit is cut at a whole UTF-8 character.
class TReadoutBuffer {
public:
    // Size must be at least 1, because the terminator is written at once.
    TReadoutBuffer(char* data, size_t size) : Data(data), Size(size) { Data[0] = 0; }
    __attribute__((format(printf, 2, 3))) void Add(const char* format, ...)
    {
        // Once only the terminator's byte is left, further text is dropped without an error.
        if (Length + 1 >= Size) return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(Data + Length, Size - Length, format, args);
        va_end(args);
        if (n < 0) {
            Data[Length] = 0;
            return;
        }
        // vsnprintf returns the length the whole text needs, so a result below the free space
        // means that everything fitted. With Size 8 and Length 5, "ab" fits, while "abcd" needs 4
        // of 3 bytes and is cut.
        if (size_t(n) < Size - Length) {
            Length += size_t(n);
            return;
        }
        // After a cut the buffer is full up to Size - 1, so the whole content is measured again
        // and a character split at the end is removed.
        Length = QORUtf8Prefix(std::string_view(Data, Size - 1), Size - 1).size();
        Data[Length] = 0;
    }
    void Number(float value, int maxDecimals)
    {
        // Large values print without decimals and the biggest float has 39 digits, so 64 bytes
        // hold a number with its sign.
        char text[64];
        Add("%s", KSN_FormatReadoutNumber(text, sizeof text, value, maxDecimals));
    }
    const char* Text() const { return Data; }

private:
    char* Data;
    size_t Size;
    size_t Length = 0;
};

// Row vector (x, y, z, 1) times a matrix in OpenGL element order.
void TransformPoint(const float* m, const float* p, float* out)
{
    // Only x, y and z are computed; there is no fourth component and no division by it.
    for (int c = 0; c < 3; ++c) out[c] = m[c] * p[0] + m[4 + c] * p[1] + m[8 + c] * p[2] + m[12 + c];
}

TKSN_Tool* CurrentTool() { return App ? App->currentTool : nullptr; }

// The last pick of the warning update, reused by the read-out of the same
// passive motion so that one motion costs one pick.
struct TPickCache {
    bool Valid = false;
    uint32_t ViewportID = 0;
    float Fx = 0.0f, Fy = 0.0f;
    bool Hit = false;
    TKSN_MeshRoot* Root = nullptr;
    int Polygon = 0;
};
// Root is a plain pointer, so an entry must not outlive the motion that made it:
// UpdatePolyInfoNode invalidates it at its start and Pick when it is used.
TPickCache PickCache;

bool Pick(TKSN_Viewport* viewport, float fx, float fy, TKSN_MeshRoot*& root, int& polygon)
{
    // The coordinates must match exactly; any difference, or another viewport, leads to a new pick
    // below. A stored miss counts as an answer too and saves the second search.
    if (PickCache.Valid && PickCache.ViewportID == viewport->GetID() && PickCache.Fx == fx && PickCache.Fy == fy) {
        PickCache.Valid = false;
        root = PickCache.Root;
        polygon = PickCache.Polygon;
        return PickCache.Hit;
    }
    root = nullptr;
    polygon = 0;
    return Project->GetClosestPolygonAndMesh(viewport, root, polygon, fx, fy, true, false, nullptr);
}

bool IsLockedFor(TKSN_Viewport* viewport, TKSN_Tool* tool)
{
    // With no current tool the lock holds; only a tool that asks to ignore it gets through.
    return (!tool || !tool->IgnoreLockedViewportStatus()) && viewport->IsLocked();
}

} // namespace

// Chooses the decimals from the size of the value, so that larger numbers show fewer. With
// maxDecimals 4, 12.5 has l = 1 and 4 - 1 - 1 = 2 decimals, giving "12.50", and 1234 has l = 3 and
// none. Returns out, so the call can be used directly as a format argument.
char* KSN_FormatReadoutNumber(char* out, int size, float value, int maxDecimals)
{
    int decimals = 0;
    const double a = std::fabs(double(value));
    // Zero and values next to it skip the logarithm, which has no finite result for 0, and print
    // without decimals.
    if (a > 1e-30) {
        const int l = int(std::log10(a));   // truncated toward zero
        if (l < 0)
            decimals = std::min(-l, maxDecimals);
        else if (l < maxDecimals)
            decimals = maxDecimals - 1 - l;
    }
    std::snprintf(out, size_t(size), "%.*f", std::max(decimals, 0), double(value));
    return out;
}

// Gives both mirrored coordinates at once; CallTool combines mx with fy, fx with my, or both,
// depending on the active axes. With MirrorInViewport the mirror is the middle of the panel, so
// (0.3, 0.2) becomes (-0.3, -0.2). Otherwise the point is taken back through the inverse matrix,
// negated in x and y there, and projected again.
void KSN_GetMirrorPoint(TKSN_Viewport* viewport, float fx, float fy, float& mx, float& my)
{
    if (!Project || Project->MirrorInViewport || !viewport) {
        mx = -fx;
        my = -fy;
        return;
    }
    const float p[3] = {fx, fy, 0.0f};
    float w[3];
    TransformPoint(viewport->InverseCombinedMatrix, p, w);
    const float mirrored[3] = {-w[0], -w[1], w[2]};
    float s[3];
    TransformPoint(viewport->CombinedMatrix, mirrored, s);
    mx = s[0];
    my = s[1];
}

// Searches only the corners of the given polygon and measures in viewport units after projection,
// so depth plays no part. Both indices are -1 when nothing is found. position and uv may be null,
// and they are written only when there is a value for them, so callers should initialise them.
void GetClosestVertexAndTVertexToMouseInViewport(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int polygon, float fx,
                                                 float fy, int& vertex, int& tvertex, float* position, float* uv)
{
    vertex = tvertex = -1;
    if (!mesh || !viewport || polygon < 0 || polygon >= mesh->polygonCount) return;
    // The resolved positions are preferred; the base positions serve when there are none.
    const float* points = mesh->resolvedVertices ? mesh->resolvedVertices : mesh->baseVertices;
    if (!points) return;
    double best = 1e30;
    const int n = mesh->vGetPolyN(polygon);
    for (int c = 0; c < n; ++c) {
        const int v = mesh->vGetPolyV(polygon, c);
        // A corner with an index outside the vertex array is skipped, not read.
        if (v < 0 || v >= mesh->vertexCount) continue;
        const float* p = points + 3 * v;
        float s[3];
        TransformPoint(viewport->CombinedMatrix, p, s);
        const double d = std::sqrt(double(s[0] - fx) * (s[0] - fx) + double(s[1] - fy) * (s[1] - fy));
        if (d < best) {
            best = d;
            vertex = v;
            if (position) std::copy(p, p + 3, position);
            tvertex = mesh->vGetPolyVT(polygon, c);
            // An index past the texture vertices is reported as none, so the vertex can still be
            // found without a UV.
            if (tvertex >= mesh->tVertexCount) tvertex = -1;
            if (tvertex != -1 && uv && mesh->tVertices) {
                uv[0] = mesh->tVertices[2 * tvertex];
                uv[1] = mesh->tVertices[2 * tvertex + 1];
            }
        }
    }
}

// [SECTION] Construction and lookup

TKSN_ViewportPanel::TKSN_ViewportPanel(TGui_Node* parent) : TKSN_Panel(parent)
{
    ShowName = false;
    BackgroundColor[0] = BackgroundColor[1] = BackgroundColor[2] = 0.25f;
    SetHint("%s", Lang.GetText(888));
    // The GL stipple patterns are set at the first Draw, so that panels can
    // be made before (or without) a GL context.
    MouseWheelEvent = new TQOREvent(KestruneEvents_CommandCB, GetID(), 280);
    DragDropEvent = new TQOREvent(KestruneEvents_CommandCB, GetID(), 469);
    SetName("ViewportPanel", false);
    KSN_NewViewportMarkers(this);
}

TKSN_ViewportPanel::TKSN_ViewportPanel(TGui_Node* parent, int index) : TKSN_ViewportPanel(parent)
{
    // An index outside 0 to 3 or an empty slot leaves the panel without an assigned viewport.
    if (App && index >= 0 && index < 4 && App->viewports[index]) AssignViewport(App->viewports[index]->GetID());
}

TKSN_ViewportPanel::~TKSN_ViewportPanel() = default;

void TKSN_ViewportPanel::AssignViewport(uint32_t id)
{
    // The ID is stored even if no viewport answers to it; ViewportIndex is then -1.
    ViewportID = id;
    auto* viewport = dynamic_cast<TKSN_Viewport*>(id ? __GetThingyFromID(id) : nullptr);
    ViewportIndex = viewport ? viewport->index : -1;
}

TKSN_Viewport* TKSN_ViewportPanel::GetViewport() const
{
    if (!Project || ViewportID == 0) return nullptr;
    // The ID is looked up on every call and no pointer is kept, so callers must test for null each
    // time. A non-null result also guarantees that Project is set, which the input handlers rely
    // on.
    return dynamic_cast<TKSN_Viewport*>(__GetThingyFromID(ViewportID));
}

void TKSN_ViewportPanel::PixelToUnits(int x, int y, float& fx, float& fy) const
{
    // A panel of zero size counts as one pixel, which avoids a division by zero.
    const float w = float(std::max(Width, 1)), h = float(std::max(Height, 1));
    fx = 2.0f * float(x) / w - 1.0f;
    // Pixel y runs downwards and viewport y upwards, hence the flip. In a 200 by 100 panel the
    // pixel (50, 25) becomes (-0.5, 0.5).
    fy = 2.0f * (1.0f - float(y) / h) - 1.0f;
}

void TKSN_ViewportPanel::OnReshape()
{
    TGui_Node::OnReshape();
    auto* e = new TQOREvent(KestruneEvents_CommandCB, GetID(), 442);
    OnViewOrGeometryChanged();
    // Pushed last, so the viewport is already marked as changed when command 442 is handled.
    QOREvents_PushEvent(e);
}

void TKSN_ViewportPanel::OnViewOrGeometryChanged()
{
    TKSN_Viewport* viewport = GetViewport();
    if (!viewport) return;
    ++ViewChangedCount;
    Project->OnSingleViewportChanged(viewport);
    Invalidate();
    viewport->ClearRenderedPixels();
}

void TKSN_ViewportPanel::Invalidate()
{
    TKSN_Viewport* viewport = GetViewport();
    if (!viewport) return;
    // The rear view is invalidated along with its owner, but only if the owner has a viewport.
    if (RearViewPanel) RearViewPanel->Invalidate();
    viewport->SetRenderedSceneStatus(2);
}

// [SECTION] Presses, motion, double clicks

void TKSN_ViewportPanel::CallTool(TKSN_Tool* tool, TKSN_Mesh* mesh, TKSN_Viewport* viewport, bool motion, int button,
                                  int state, float fx, float fy)
{
    // Repeats need an active mirror axis and a tool that takes mirrored input without opting out
    // of the repeats; otherwise the tool gets exactly one call.
    const bool mirrored = (Project->CanMirrorX() || Project->CanMirrorY()) &&
                          (tool->Flags & KSN_TOOL_MIRRORED_INPUT) && !(tool->Flags & KSN_TOOL_NO_MIRRORED_REPEATS);
    float mx = fx, my = fy;
    if (mirrored) KSN_GetMirrorPoint(viewport, fx, fy, mx, my);
    auto call = [&](float x, float y) {
        if (motion)
            tool->OnMotion(mesh, viewport, x, y);
        else
            tool->OnMouse(mesh, viewport, button, state, x, y);
    };
    if (!motion) {
        // BeforeUse runs once per press, ahead of the direct call, and is not repeated for the
        // mirrored passes.
        if (state == 0) tool->BeforeUse();
        // Presses and releases clear the flag for the direct call, and it is set again before
        // their mirrored passes. Motion leaves it as the last press or release set it.
        IsMirrorStroke = false;
    }
    call(fx, fy);
    if (!mirrored) return;
    if (!motion) IsMirrorStroke = true;
    // Read after the direct call, so the passes start from whatever the tool left there. Each pass
    // gets a previous point with the matching signs, and the originals are restored at the end so
    // that the next motion continues the direct stroke.
    const float px = tool->PreviousX, py = tool->PreviousY;
    auto pass = [&](float prevX, float prevY, float x, float y) {
        tool->PreviousX = prevX;
        tool->PreviousY = prevY;
        call(x, y);
    };
    // One axis adds one pass and both axes add three, so a single input can reach the tool up to
    // four times. With both axes and MirrorInViewport, (0.3, 0.2) is followed by (-0.3, 0.2),
    // (0.3, -0.2) and (-0.3, -0.2).
    if (Project->CanMirrorX()) pass(-px, py, mx, fy);
    if (Project->CanMirrorY()) pass(px, -py, fx, my);
    if (Project->CanMirrorX() && Project->CanMirrorY()) pass(-px, -py, mx, my);
    tool->PreviousX = px;
    tool->PreviousY = py;
}

// State 0 is a press and state 1 a release. The checks run from viewport to tool, and a press or
// release goes to CallTool only after all of them pass.
void TKSN_ViewportPanel::OnMouse(int button, int state, int x, int y)
{
    TGui_Node::OnMouse(button, state, x, y);
    TKSN_Viewport* viewport = GetViewport();
    if (!viewport) return;
    if (IsLockedFor(viewport, CurrentTool())) return;
    // Swallows the release that belongs to a press used up by switching viewports.
    if (button == 0 && state == 1 && IgnoreNextLeftRelease) {
        IgnoreNextLeftRelease = false;
        return;
    }
    if (button == 0 && state == 0 && Project->GetCurrentViewport() != viewport) {
        // Only makes the viewport current: the tool sees neither this press nor its release.
        QOREvents_PushEvent(new TQOREvent(KestruneEvents_CommandCB, GetID(), 300));
        IgnoreNextLeftRelease = true;
        return;
    }
    // Any other press or release that gets this far ends the waiting, so the flag cannot swallow
    // the release of a later stroke.
    IgnoreNextLeftRelease = false;
    float fx, fy;
    PixelToUnits(x, y, fx, fy);
    TKSN_Tool* tool = CurrentTool();
    // The tool may adjust the point before it is stored, so on a release LastMouseFx and
    // LastMouseFy hold the adjusted values.
    if (state == 1 && tool) tool->PreProcess_fx_fy(fx, fy);
    Project->LastMouseFx = fx;
    Project->LastMouseFy = fy;
    // A rear view records the pointer position but never passes presses to a tool.
    if (IsRearView) return;
    // Handled at once and not queued, because the mesh and the tool are read right after it and
    // must reflect its effect.
    if (button == 0 && state == 0) QORProcessEventNow(KestruneEvents_CommandCB, GetID(), 300);

    TKSN_Mesh* mesh = Project->GetPolyMesh();
    tool = CurrentTool();
    if (!tool || ((tool->Flags & KSN_TOOL_NEEDS_MESH) && !mesh) || !(tool->Flags & KSN_TOOL_MOUSE_INPUT)) return;
    TGui_Master* master = GetMaster();
    if (tool->ContinuousDrag && master) {
        master->DragX = state == 0 ? x : 0;
        master->DragY = state == 0 ? y : 0;
    }
    // A release counts only if the press began on this panel. Otherwise the tool is just told
    // through ReleasedOutside, and neither OnMouse nor AfterUse runs.
    if (state == 1) {
        if (!master || master->GetOnMouseDownNode() != this) {
            tool->ReleasedOutside = 1;
            return;
        }
    } else {
        // The stroke starts with the previous point equal to the current one, so its first motion
        // measures from the press.
        tool->PreviousX = fx;
        tool->PreviousY = fy;
    }
    CallTool(tool, mesh, viewport, false, button, state, fx, fy);
    if (state != 1) return;
    if (tool->ReturnToLinkedTool && App) {
        // As for any tool change: the running per-vertex culler reads the
        // current tool, so it stops before the swap.
        if (Project) Project->CancelVertexCulling();
        if (App->currentTool) App->currentTool->OnDeactivate(mesh);
        // The local variable still holds the old tool, so AfterUse below goes to the tool that was
        // released and not to its successor.
        App->currentTool = tool->LinkedTool;
        if (App->currentTool) {
            App->currentTool->OnActivate(mesh);
            QOREvents_PushEvent(432);
        }
    }
    tool->AfterUse();
}

bool TKSN_ViewportPanel::OnMotion(int x, int y)
{
    const bool taken = TGui_Node::OnMotion(x, y);
    // The drag after a press that only switched viewports is ignored as well, up to its release.
    if (IgnoreNextLeftRelease) return taken;
    if (MainWindow && MainWindow->LockIcon) MainWindow->LockIcon->Hide();
    TKSN_Viewport* viewport = GetViewport();
    if (!viewport) return taken;
    TKSN_Tool* tool = CurrentTool();
    if (IsLockedFor(viewport, tool)) return taken;
    float fx, fy;
    PixelToUnits(x, y, fx, fy);
    if (tool) tool->PreProcess_fx_fy(fx, fy);
    Project->LastMouseFx = fx;
    Project->LastMouseFy = fy;
    TKSN_Mesh* mesh = Project->GetPolyMesh();
    if (IsRearView || !mesh || !tool || !(tool->Flags & KSN_TOOL_MOUSE_INPUT)) return taken;
    // Unless the tool drags continuously or accepts motion outside, it gets motion only while the
    // pointer is over this panel.
    if (!tool->ContinuousDrag && !(tool->Flags & KSN_TOOL_MOTION_OUTSIDE)) {
        TGui_Master* master = GetMaster();
        if (!master || master->GetMouseOverNode() != this) return taken;
    }
    CallTool(tool, mesh, viewport, true, 0, 0, fx, fy);
    // Updated after the call, so that during OnMotion the tool can still compare the new point
    // with the last one.
    tool->PreviousX = fx;
    tool->PreviousY = fy;
    return taken;
}

bool TKSN_ViewportPanel::OnDoubleClick(int x, int y)
{
    TGui_Node::OnDoubleClick(x, y);
    TKSN_Viewport* viewport = GetViewport();
    if (!viewport) return false;
    // Unlike presses and motion, a double click makes no exception for tools that ignore the lock.
    if (viewport->IsLocked()) {
        QOREvents_PushEvent(new TQOREvent(nullptr, viewport->GetID(), 279));
        OS.WarningMessageNoRepeat(Lang.GetText(1461), viewport->GetName());
        return false;
    }
    if (IsRearView || viewport->IsRenderedImageDisplayed()) return false;
    // Runs before the mesh and the tool are fetched, so both are read after the command has taken
    // effect.
    QORProcessEventNow(KestruneEvents_CommandCB, GetID(), 300);
    TKSN_Mesh* mesh = Project->GetPolyMesh();
    TKSN_Tool* tool = CurrentTool();
    if (!mesh || !tool || !(tool->Flags & KSN_TOOL_MOUSE_INPUT)) return false;
    float fx, fy;
    PixelToUnits(x, y, fx, fy);
    tool->OnDoubleClick(mesh, viewport, fx, fy);
    return true;
}

void TKSN_ViewportPanel::OnEnter(int x, int y)
{
    TGui_Node::OnEnter(x, y);
    if (!GetViewport()) return;
    TKSN_Tool* tool = CurrentTool();
    if (tool && tool->DrawsOwnMouseCursor())
        QORglutHideCursor();
    else
        QORglutShowCursor();
}

void TKSN_ViewportPanel::OnExit(int x, int y, TGui_Node* next)
{
    TGui_Node::OnExit(x, y, next);
    // Shown whatever the tool is, because a cursor hidden by OnEnter or OnPassive must not stay
    // hidden outside the panel.
    QORglutShowCursor();
}

// [SECTION] Hover read-out

void TKSN_ViewportPanel::OnPassive(int x, int y)
{
    TGui_Node::OnPassive(x, y);
    TKSN_Viewport* viewport = GetViewport();
    if (!viewport) return;
    // Must come before the read-out: it fills the warning text and the pick cache that are used
    // below.
    UpdatePolyInfoNode(x, y);
    float fx, fy;
    PixelToUnits(x, y, fx, fy);
    Project->LastMouseFx = fx;
    Project->LastMouseFy = fy;

    // Each of the seven parts holds at most 999 characters, together 6993, so the joined hint
    // always fits its 10000 bytes.
    static char warningPart[1000], viewportLine[1000], objectPart[1000], polygonPart[1000], vertexPart[1000],
        uvPart[1000], layersPart[1000], hint[10000];
    TReadoutBuffer warning(warningPart, sizeof warningPart), line(viewportLine, sizeof viewportLine),
        object(objectPart, sizeof objectPart), poly(polygonPart, sizeof polygonPart),
        vert(vertexPart, sizeof vertexPart), uv(uvPart, sizeof uvPart), layers(layersPart, sizeof layersPart);

    char modeName[400] = {};
    switch (viewport->DisplayMode) {
    case 1: std::snprintf(modeName, sizeof modeName, "%s", Lang.GetText(1133)); break;
    case 2: std::snprintf(modeName, sizeof modeName, "%s", Lang.GetText(1134)); break;
    case 3: std::snprintf(modeName, sizeof modeName, "%s Maps", viewport->materialChannelName); break;
    case 4: std::snprintf(modeName, sizeof modeName, "%s", Lang.GetText(1135)); break;
    default: break;
    }
    line.Add("[b]Viewport:[/b] %s [b]Display Mode:[/b] %s\n", viewport->GetName(), modeName);

    OnPassive_Closest_ip = 0;
    OnPassive_Closest_Mesh_ID = 0;
    TKSN_MeshRoot* root = nullptr;
    int polygon = 0;
    // The pick is skipped during interactive motion and deformation; the hint then shows only the
    // viewport line.
    const bool hit = !Project->InteractiveMotion && !Project->IsDeforming() && Pick(viewport, fx, fy, root, polygon);
    if (hit) {
        auto* mesh = dynamic_cast<TKSN_Mesh*>(root);
        if (!mesh) return;
        OnPassive_Closest_ip = polygon;
        OnPassive_Closest_Mesh_ID = mesh->GetID();
        DoDisplaySymmetricSideWarning(mesh, polygon);
        if (PolygonHoverOverWarningHint[0]) warning.Add("%s\n", PolygonHoverOverWarningHint);

        TKSN_Object* owner = mesh->GetOwnerObject();
        object.Add("[b]Object:[/b] %s", owner ? owner->GetName() : "");
        if (owner && owner->IsReadOnly()) object.Add(" , Read-Only");
        object.Add("\n");

        poly.Add("[b]Polygon:[/b] %d", polygon);
        poly.Add("    [b]Select:[/b] ");
        poly.Number(mesh->GetResolvedPSelect(polygon) * 100.0f, 1);
        const int count = mesh->vGetPolyN(polygon);
        poly.Add("\n    [b]Point Count:[/b]: ");
        poly.Number(float(count), 0);
        poly.Add("\n    [b]Points:[/b] ");
        // At most ten corners are listed, and the dots below mark a longer list.
        const int listed = std::min(count, 10);
        for (int c = 0; c < listed; ++c) {
            poly.Add(" {");
            poly.Number(float(mesh->vGetPolyV(polygon, c)), 0);
            const int vt = mesh->vGetPolyVT(polygon, c);
            // -1 means that the corner has no texture vertex, so only the vertex index is shown.
            if (vt != -1) {
                poly.Add(", ");
                poly.Number(float(vt), 0);
            }
            poly.Add("}");
            if (c + 1 < listed) poly.Add(", ");
        }
        if (count > 10) poly.Add("...");
        poly.Add("\n");

        int vertex = -1, tvertex = -1;
        float position[3] = {}, texture[2] = {};
        GetClosestVertexAndTVertexToMouseInViewport(mesh, viewport, polygon, fx, fy, vertex, tvertex, position,
                                                    texture);
        if (vertex != -1) {
            vert.Add("[b]Vertex:[/b] %d, {", vertex);
            for (int i = 0; i < 3; ++i) {
                vert.Number(position[i], 4);
                if (i < 2) vert.Add(", ");
            }
            vert.Add("}    [b]Select:[/b] ");
            vert.Number(mesh->GetResolvedVSelect(vertex) * 100.0f, 1);
            vert.Add("\n");
        }
        if (tvertex != -1) {
            uv.Add("[b]UV:[/b] %d, {", tvertex);
            uv.Number(texture[0], 4);
            uv.Add(", ");
            uv.Number(texture[1], 4);
            uv.Add("}\n");
        }
        const uint32_t mask = mesh->GetPolyLayerFlags(polygon);
        if (mask) {
            layers.Add("[b]In Layers...[/b]\n");
            // Layer i belongs to bit i - 1: a mask of 5 has bits 0 and 2 set and names layers 1
            // and 3. Empty layer slots are skipped.
            for (int i = 1; i <= 29; ++i)
                if ((mask & (1u << (i - 1))) && Project->PolygonLayers[i])
                    layers.Add("    %s\n", Project->PolygonLayers[i]->GetName());
        }
    }
    TReadoutBuffer all(hint, sizeof hint);
    for (const char* part : {warning.Text(), line.Text(), object.Text(), vert.Text(), poly.Text(), uv.Text(),
                             layers.Text()})
        all.Add("%s", part);
    OS.PrintHint("%s", all.Text());
    if (TKSN_Tool* tool = CurrentTool()) {
        if (tool->DrawsOwnMouseCursor()) QORglutHideCursor();
        QORglutPostRedisplay_Internal();
    }
}

// [SECTION] Polygon warnings and layer colours

void TKSN_ViewportPanel::UpdatePolyInfoNode(int x, int y)
{
    // Text, cache, marker and selection flag are reset before the checks that follow, so leaving
    // early cannot keep a warning from an earlier position.
    PolygonHoverOverWarningHint[0] = 0;
    PickCache.Valid = false;
    TKSN_Viewport* viewport = GetViewport();
    if (!Project || !viewport) return;
    TGui_Node* marker = MainWindow ? MainWindow->LockIcon : nullptr;
    if (marker) marker->Hide();
    WeakSelectionInHoveredOverPolygon = false;
    if (Project->InteractiveMotion || Project->IsDeforming()) return;

    const float u = viewport->XtoU(float(x)), v = viewport->YtoV(float(y));
    TKSN_MeshRoot* root = nullptr;
    int polygon = 0;
    const bool hit = Project->GetClosestPolygonAndMesh(viewport, root, polygon, u, v, true, false, nullptr);
    // Stored before the result is tested, so that a miss can be reused too.
    PickCache = {true, viewport->GetID(), u, v, hit, root, polygon};
    auto* mesh = hit ? dynamic_cast<TKSN_Mesh*>(root) : nullptr;
    if (!mesh || polygon < 0 || polygon >= mesh->polygonCount) return;

    TKSN_Tool* tool = CurrentTool();
    const bool painting = App && App->GetToolTypeTab() == 3;
    const bool locked = mesh->IsPolyLocked(polygon);
    // This flag is looked at only while tool tab 3 is active.
    const bool overlapping = painting && (mesh->PolygonFlags[polygon] & 0x20000000u);
    const int n = mesh->vGetPolyN(polygon);
    bool culled = false;
    // Asked only while the culling results are valid and the tool needs them. One culled corner is
    // enough, and the loop stops there.
    if (App && App->vertexCullingValid && tool && tool->RequiredCullingCalculations())
        for (int c = 0; c < n && !culled; ++c) culled = Project->IsVertexCulled(mesh, viewport, mesh->vGetPolyV(polygon, c));
    const bool symmetric = DoDisplaySymmetricSideWarning(mesh, polygon);
    // Steeply angled: the brush would fade out there (the view direction
    // against the polygon's normal, as the stroke engine weighs it).
    const bool fade = tool && (tool->Flags & KSN_TOOL_POLYGON_INFO) && Project->DoAngleFade &&
                      tool->ActingAsABrush() && mesh->polygonNormals &&
                      GetFadeByAngleFactor(Project->FadeCutoff, Project->FadeFalloff, viewport->ViewVector,
                                           mesh->polygonNormals + 3 * size_t(polygon)) < 0.4f;
    // With nothing selected there is no restriction to warn about. A non-null tool also means that
    // App is set, since CurrentTool reads it from there.
    if (tool && tool->CanActOnSelectionOnly() && mesh->GetSelectedVertexCount() > 0) {
        bool weak = true;
        // In vertex mode one corner with a weight above 0 clears the warning; the other modes go
        // by the polygon's own weight.
        if (App->selectionType == eSelectionType_Vertex) {
            for (int c = 0; c < n && weak; ++c) {
                const int vertex = mesh->vGetPolyV(polygon, c);
                if (vertex >= 0 && vertex < mesh->vertexCount && mesh->GetResolvedVSelect(vertex) > 0.0f) weak = false;
            }
        } else {
            weak = !(mesh->GetResolvedPSelect(polygon) > 0.0f);
        }
        WeakSelectionInHoveredOverPolygon = weak;
    }
    if (!locked && !overlapping && !culled && !symmetric && !fade && !WeakSelectionInHoveredOverPolygon) return;
    // Without a marker the warning text stays empty too, but WeakSelectionInHoveredOverPolygon has
    // already been set.
    if (!marker) return;

    marker->Show();
    marker->Pop();
    marker->Empty();
    // The pointer position is relative to the panel, so the panel's absolute origin is added; the
    // marker sits 10 pixels to the right of the pointer and 10 above it.
    marker->SetPosition(AbsX + x + 10, AbsY + y - 10);
    if (TKSN_Layer* layer = ChoosePolygonLayer(mesh, polygon)) marker->SetColor(layer->Color);
    int text = 0;
    const char* image = "Attention_Icon";
    // Several conditions can hold at once but only one text is shown, so the order sets the
    // priority: a polygon that is both locked and culled reports the lock. The last branch needs
    // no test, because the steep angle is the only reason left.
    if (locked) {
        image = "Lock_icon";
        text = 1663;
    } else if (symmetric) {
        text = 1592;
    } else if (WeakSelectionInHoveredOverPolygon) {
        text = 1664;
    } else if (overlapping) {
        text = 1665;
    } else if (culled) {
        text = 1666;
    } else {
        text = 1667;
    }
    std::snprintf(PolygonHoverOverWarningHint, sizeof PolygonHoverOverWarningHint, "%s", Lang.GetText(text));
    if (TQORglutTexture* t = QORglut_Textures_GetTextureFromList(image)) {
        marker->SetGraphic(t);
        marker->SetSize(t->GetWidth(), t->GetHeight());
    }
}

// True when the polygon lies on the side that symmetry treats as the mirrored one. The answer
// comes from the partner table or, in tool tab 3 without per-vertex symmetry, from the position of
// the polygon's centre.
bool DoDisplaySymmetricSideWarning(TKSN_Mesh* mesh, int polygon)
{
    if (!Project || !mesh || polygon < 0 || polygon >= mesh->polygonCount || !Project->DoUseSymmetry(mesh))
        return false;
    if (!App || App->GetToolTypeTab() != 3 || App->perVertexSymmetry) {
        const int32_t* partners = mesh->activePolygonPartnerA;
        // A negative entry means no partner, and a polygon that is its own partner lies on both
        // sides, so neither gives a warning.
        return partners && partners[polygon] >= 0 && partners[polygon] != polygon;
    }
    const float* points = mesh->resolvedVertices ? mesh->resolvedVertices : mesh->baseVertices;
    const int n = mesh->vGetPolyN(polygon);
    if (!points || n <= 0) return false;
    double sum[3] = {0.0, 0.0, 0.0};
    for (int c = 0; c < n; ++c) {
        const int v = mesh->vGetPolyV(polygon, c);
        if (v >= 0 && v < mesh->vertexCount)
            for (int k = 0; k < 3; ++k) sum[k] += points[3 * v + k];
    }
    // Into world space through the owner object's transform (row vectors,
    // translation in 12..14).
    float p[3] = {float(sum[0] / n), float(sum[1] / n), float(sum[2] / n)};
    if (const TKSN_Object* object = mesh->OwnerObject) {
        const float* m = object->ObjectToWorld;
        float world[3];
        for (int k = 0; k < 3; ++k) world[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
        std::copy(world, world + 3, p);
    }
    // The axis is clamped to 0 to 2 so that it cannot index outside the point.
    const double centre = p[std::clamp(mesh->symmetryAxis, 0, 2)];
    // State 1 warns below the offset and state 2 above it. Corners at -1, -1, -3 and -3 on the
    // axis have their centre at -2, which with offset 0 warns in state 1 only. A centre exactly on
    // the offset never warns.
    if (mesh->symmetryState == 1) return centre < mesh->symmetryOffset;
    if (mesh->symmetryState == 2) return centre > mesh->symmetryOffset;
    return false;
}
