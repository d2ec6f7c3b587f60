// The tile set-up tool (see KSN_TileSetupTool.h): panel, mode radio,
// mapping-style list, buttons, and the drags. Drawing lives in
// KSN_TileSetupTool_Draw.cpp.
//
// Index:
//   [SECTION] Construction and tool answers
//   [SECTION] Panel and mode radio
//   [SECTION] Mapping-style list
//   [SECTION] Buttons
//   [SECTION] Press, release and drag
#include "KSN_TileSetupTool.h"

#include <cmath>
#include <cstring>

#include "KSN_Application.h"
#include "KSN_Deformer.h"
#include "KSN_Parameter.h"
#include "KSN_Project.h"
#include "KSN_TileSetupTool_Internal.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"

using namespace ksn_tiling;

namespace {

constexpr int CommandRefreshToolPanel = 431;
constexpr int kTilingUndoText = 1480;            // "Tiling Setup"
constexpr int kNeedSelectionText = 1473;         // "Please select at least one polygon or vertex in the viewport"
// Valid commands run from 0 to 23; a new button needs this raised as well as a case in CommandCB.
constexpr int kCommandCount = 24;

// The hint formats; the interface table holds the same texts (1474 to 1479),
// some of them only in part, so the formats are kept here.
constexpr const char* kCylinderSizeHint =
    "[b]Cylinder Diameter:[/b] %.1f\n[b]Cylinder Height:[/b] %.1f\n\n(Please note that the diameter is used for "
    "visualization only and has no effect on the final result)";
constexpr const char* kSphereSizeHint =
    "[b]Spherical Diameter:[/b] %.1f\n\n(Please note that the diameter is used for visualization only and has no "
    "effect on the final result)";
constexpr const char* kPlaneSizeHint = "[b]Plane Width:[/b] %.1f\n[b]Plane Height:[/b] %.1f";
constexpr const char* kCentreHint = "[b]Tiling Center:[/b] {%.2f,%.2f,%.2f}";
// The first number is the angle given to RotationX, the second the one given to RotationY.
constexpr const char* kRotateHint = "[b]Rotate Tiling By:[/b] {%.2f,%.2f}";
constexpr const char* kTiltHint = "[b]Tilt Tiling By:[/b] %.2f";
constexpr const char* kActivationMessage =
    "Using the Brush Tile Setup tool.\n- Press 'V' to toggle the 'Brush Tile View'\n- Press 'SHIFT-V' to toggle back "
    "to the previous tool";

constexpr double kPi = 3.141592653589793;
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

double Degrees(float radians) { return double(radians) * 180.0 / kPi; }

// Uses Project without a test, so callers must have checked it. It has to run before the tiling is
// changed, or the undo step would hold the new state.
void RecordTilingStep() { Project->SetupUndoForTiling(Lang.GetText(kTilingUndoText), false); }

// The rotations of the buttons and drags, row by row in storage order.
void RotationY(float a, float* m)
{
    const float c = std::cos(a), s = std::sin(a);
    const float r[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
    std::copy(r, r + 16, m);
}
void RotationX(float a, float* m)
{
    const float c = std::cos(a), s = std::sin(a);
    const float r[16] = {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1};
    std::copy(r, r + 16, m);
}
void RotationZ(float a, float* m)
{
    // At 90 degrees the sine is 1 and the cosine 0, so m[1] becomes -1, m[4] becomes 1, and the z
    // row stays untouched.
    const float c = std::cos(a), s = std::sin(a);
    const float r[16] = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(r, r + 16, m);
}

// Divides by the length when it exceeds 1e-30, else leaves v as it is.
void Normalise(float* v)
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 1e-30f)
        for (int c = 0; c < 3; ++c) v[c] /= length;
}

void Cross(const float* a, const float* b, float* out)
{
    // The result is built in a local array first, so out may be the same array as a or b.
    const float r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    std::copy(r, r + 3, out);
}

// The tile rotation that faces the normal n: x across, y up the surface,
// z into it. When n is parallel to y the cross product with y vanishes, so
// the x axis comes from z instead and the matrix stays a rotation.
void AlignToNormal(const float* n, float* m)
{
    // For n = (0, 0, 1) this gives x = (-1, 0, 0), b = (0, 1, 0) and a third axis of (0, 0, -1).
    // The normal enters the matrix unscaled, so it must arrive with unit length for the result to
    // be a pure rotation.
    const float up[3] = {0.0f, 1.0f, 0.0f}, depth[3] = {0.0f, 0.0f, 1.0f};
    float x[3], b[3];
    Cross(n, up, x);
    // For n = (0, 1, 0) the first product is zero and this one gives x = (1, 0, 0). Without the
    // second choice Normalise would leave a zero axis in the matrix.
    if (std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) < 1e-6f) Cross(n, depth, x);
    Normalise(x);
    Cross(x, n, b);
    Normalise(b);
    // The axes form the columns: x at indices 0, 4 and 8, b at 1, 5 and 9, and the reversed normal
    // at 2, 6 and 10.
    const float r[16] = {x[0], b[0], -n[0], 0, x[1], b[1], -n[1], 0, x[2], b[2], -n[2], 0, 0, 0, 0, 1};
    std::copy(r, r + 16, m);
}

// Turns the project's tile by g in the viewport's frame, from its current rotation.
void TurnTileNow(TKSN_Viewport* viewport, const float* g)
{
    // TurnInViewportFrame takes the starting rotation transposed and writes its result to the
    // project's matrix, so the start is held in a separate array.
    float r0t[16];
    Transpose(Project->TileRotationMatrix, r0t);
    TurnInViewportFrame(r0t, viewport->RotationMatrix, g, Project->TileRotationMatrix);
}

void PrintSizeHint()
{
    // The hints show the stored sizes times 100, so a TileWidth of 0.5 reads 50.0. The sphere hint
    // takes the width alone, and style 0 prints nothing.
    const double w = double(Project->TileWidth) * 100.0, h = double(Project->TileHeight) * 100.0;
    switch (Project->BrushTilingStyle) {
    case 1: OS.PrintHint(kPlaneSizeHint, w, h); break;
    case 2: OS.PrintHint(kCylinderSizeHint, w, h); break;
    case 3: OS.PrintHint(kSphereSizeHint, w); break;
    default: break;
    }
}

} // namespace

// Also covers a missing project, so callers may go on to use Project after a true answer.
bool KSN_IsBrushTilingOn() { return Project && Project->BrushImageLoaded && Project->TileBrushTexture; }

// Style 0 can have tiling switched on and still has no frame to edit. The panel, the press and the
// drag all ask this one question.
bool KSN_IsTileFrameEditable() { return KSN_IsBrushTilingOn() && Project->BrushTilingStyle != 0; }

// ============================================================================
// [SECTION] Construction and tool answers
// ============================================================================

TKSN_TileSetupTool::TKSN_TileSetupTool()
{
    // The table's entry 1485 carries the hint's lines as well; the name is its first line.
    SetName("%s", "Brush Tile Setup");
    SetHint("%s", Lang.GetText(1486));
    IconName = "BrushTileTool";
    Flags |= KSN_TOOL_SYMMETRIC | KSN_TOOL_MOTION_OUTSIDE;
}

TKSN_TileSetupTool::~TKSN_TileSetupTool() = default;

bool TKSN_TileSetupTool::DepthIsEnabled()
{
    const bool autoAlign = Project && Project->AutoAlignTilingWithViewport;
    const int style = Project ? Project->BrushTilingStyle : 0;
    // Depth is refused in four cases: rotating while auto-align is on, style 0, drawing a frame,
    // and sizing. A missing project counts as style 0. Moving with style 1, for example, allows
    // it.
    return !((autoAlign && RotateMode) || style == 0 || FrameMode || SizeMode);
}

bool TKSN_TileSetupTool::DirectionIsEnabled()
{
    const bool autoAlign = Project && Project->AutoAlignTilingWithViewport;
    const int style = Project ? Project->BrushTilingStyle : 0;
    // The same test as for depth but without SizeMode, so a size drag keeps its direction while
    // having no depth variant.
    return !((autoAlign && RotateMode) || style == 0 || FrameMode);
}

// In rotate mode the depth modifier makes OnMotion tilt the tile instead of turning it about two
// axes, so the control carries a different name and hint there.
const char* TKSN_TileSetupTool::GetDepthName() { return Lang.GetText(RotateMode ? 148 : 99); }
const char* TKSN_TileSetupTool::GetDepthHint() { return Lang.GetText(RotateMode ? 149 : 100); }

void TKSN_TileSetupTool::OnActivate(TKSN_Mesh* mesh)
{
    TKSN_Tool::OnActivate(mesh);
    OS.PrintMessage("%s", kActivationMessage);
    if (Project) Project->OnAllViewportsChanged();
}

void TKSN_TileSetupTool::OnDeactivate(TKSN_Mesh* mesh)
{
    TKSN_Tool::OnDeactivate(mesh);
    if (Project) Project->OnAllViewportsChanged();
}

// ============================================================================
// [SECTION] Panel and mode radio
// ============================================================================

void TKSN_TileSetupTool::UpdateParameters()
{
    if (!Project) return;
    // Three conditions of growing strictness govern the panel: tiling is on; it also has a style
    // other than 0; and auto-align is off too. Controls that turn the tile need the last, because
    // auto-align excludes turning by hand.
    const bool tiling = KSN_IsBrushTilingOn();
    const bool active = KSN_IsTileFrameEditable();
    const bool rotatable = active && !Project->AutoAlignTilingWithViewport;
    auto text = [](int id) { return Lang.GetText(id); };

    TKSN_Parameter* type = KSN_MakeListParameter(this, text(837), "", TileType_ListFunc);
    type->Enabled = tiling;
    Parameters->Add(type);

    TKSN_Parameter* repeat = AddFloatParameter(text(344), text(345), &Project->TileRepeat, 0.01f, 10.0f);
    // Larger repeats typed into the field stay; the slider sends the live tiling commands.
    repeat->ClampToMin = true;
    repeat->ClampToMax = false;
    repeat->LiveTilingPreview = true;

    AddBoolParameter(text(618), text(619), &Project->AutoAlignTilingWithViewport)->Enabled = active;
    AddParameterSeparator(nullptr, nullptr);

    TKSN_Parameter* moveRotate = AddBoolParameterTriplet(nullptr, nullptr, text(1498), text(1499), &MoveMode,
                                                         text(1500), text(1501), &RotateMode, "", "", nullptr);
    moveRotate->Enabled = active;
    // Second is the rotate switch, which needs more than the row as a whole, so this follows the
    // general setting.
    moveRotate->Second->Enabled = rotatable;
    TKSN_Parameter* sizeFrame = AddBoolParameterTriplet(nullptr, nullptr, text(1503), text(1504), &SizeMode,
                                                        text(1527), text(1505), &FrameMode, "", "", nullptr);
    sizeFrame->Enabled = sizeFrame->First->Enabled = sizeFrame->Second->Enabled = active;
    AddParameterSeparator(nullptr, nullptr);

    // The buttons stand in the order 1, 2, 0, so First is the rotation reset. It alone depends on
    // rotatable here; the centre reset and the full reset need only an editable frame.
    TKSN_Parameter* reset = AddButtonParameterTriplet(text(1508), nullptr, text(1509), text(1510), CommandCB, 1,
                                                      text(1511), text(1512), CommandCB, 2, text(1513), text(1514),
                                                      CommandCB, 0);
    reset->Enabled = active;
    reset->First->Enabled = rotatable;
    AddParameterSeparator(nullptr, nullptr);

    // The third slot is left empty with command -1, which CommandCB's range test would ignore.
    AddButtonParameterTriplet(text(1515), nullptr, text(1516), text(1517), CommandCB, 3, text(1518), text(1519),
                              CommandCB, 4, "", nullptr, nullptr, -1)
        ->Enabled = active;
    // Commands 5 and 6 write nothing but the rotation, hence the stricter condition than in the
    // rows above and below.
    AddButtonParameterTriplet(text(1520), nullptr, text(1516), text(1521), CommandCB, 5, text(1518), text(1522),
                              CommandCB, 6, "", nullptr, nullptr, -1)
        ->Enabled = rotatable;
    AddButtonParameterTriplet(text(1523), nullptr, text(1516), text(1524), CommandCB, 7, text(1518), text(1525),
                              CommandCB, 8, "", nullptr, nullptr, -1)
        ->Enabled = active;

    AddParameterSeparator(text(1500), nullptr);
    const int rotateRows[3][2] = {{1528, 1529}, {1530, 1531}, {1532, 1533}};
    for (int row = 0; row < 3; ++row) {
        const char* hint = text(rotateRows[row][1]);
        // The rows start at commands 9, 12 and 15, each in the order 90, -90, 180. CommandCB
        // recovers row and angle from this numbering by division and remainder, so the two must
        // change together.
        const int first = 9 + 3 * row;
        AddButtonParameterTriplet(text(rotateRows[row][0]), hint, "90", hint, CommandCB, first, "-90", hint,
                                  CommandCB, first + 1, "180", hint, CommandCB, first + 2)
            ->Enabled = rotatable;
    }

    AddParameterSeparator(text(1534), nullptr);
    const char* absolute = text(1536);
    // Commands 18 to 20 set one coordinate of the centre itself to zero, while 21 to 23 in the
    // next row do so in the viewport's coordinates.
    AddButtonParameterTriplet(text(1535), absolute, "X", absolute, CommandCB, 18, "Y", absolute, CommandCB, 19, "Z",
                              absolute, CommandCB, 20)
        ->Enabled = active;
    AddButtonParameterTriplet(text(1516), text(1537), "U", nullptr, CommandCB, 21, "V", nullptr, CommandCB, 22, "W",
                              nullptr, CommandCB, 23)
        ->Enabled = active;
}

void TKSN_TileSetupTool::OnParameterChange(TKSN_Parameter* parameter)
{
    TKSN_Tool::OnParameterChange(parameter);
    if (!parameter) return;
    bool* modes[4] = {&FrameMode, &RotateMode, &MoveMode, &SizeMode};
    const void* data = parameter->GetData();
    // The address of the bound variable tells which switch was touched; parameters bound to
    // anything else leave the modes alone. Because the touched mode is then forced on, clicking
    // the active mode cannot leave the tool without one.
    if (std::find(modes, modes + 4, data) == modes + 4) return;
    // Whatever the panel wrote, the touched mode is the one that is on.
    for (bool* mode : modes) *mode = mode == data;
}

// ============================================================================
// [SECTION] Mapping-style list
// ============================================================================

bool TKSN_TileSetupTool::TileType_ListFunc(TQOREvent* event)
{
    if (!KSN_GetListParameterTool<TKSN_TileSetupTool>(event) || !Project) return false;
    // Each row holds the name and hint texts of the style with the same number, so the order must
    // follow BrushTilingStyle.
    static const int names[4][2] = {{371, 372}, {373, 374}, {382, 383}, {384, 385}};
    const int index = event->GetIndex();
    const bool known = index >= 0 && index < 4;
    switch (event->GetCommand()) {
    case KSN_LIST_ITEM_NAME: event->AssignStringParameter(known ? Lang.GetText(names[index][0]) : "ERROR", 0); return true;
    case KSN_LIST_ITEM_HINT: event->AssignStringParameter(known ? Lang.GetText(names[index][1]) : "", 0); return true;
    case KSN_LIST_CURRENT: event->SetIndex(Project->BrushTilingStyle); return true;
    case KSN_LIST_CHOOSE:
        // A style outside the four would leave the tiling without a mapping.
        if (!known) return false;
        // Recorded before the style is set, so that undoing brings back the previous one.
        RecordTilingStep();
        if (index != Project->GetPaintMappingStyle()) {
            Project->SetPaintMappingStyle(index);
            Project->OnAllViewportsChanged();
            // The enabled states set in UpdateParameters depend on the style, so the panel must be
            // built again. The request goes through the event queue instead of rebuilding the
            // panel inside its own list callback.
            QOREvents_PushEvent(CommandRefreshToolPanel);
        }
        return true;
    case KSN_LIST_COUNT: event->intParameters[0] = 4; return true;
    default: return false;
    }
}

// ============================================================================
// [SECTION] Buttons
// ============================================================================

bool TKSN_TileSetupTool::CommandCB(TQOREvent* event)
{
    if (!event || !Project) return false;
    const int command = event->GetCommand();
    // The cast turns a negative command into a very large number, so one comparison rejects both
    // ends of the range. Such commands return true without changing anything.
    if (unsigned(command) >= unsigned(kCommandCount)) return true;
    TKSN_Viewport* viewport = Project->GetCurrentViewport();
    const bool selection = command == 4 || command == 6 || command == 8;
    const bool needsViewport = command == 3 || command == 5 || command == 7 || (command >= 9 && command <= 17) ||
                               command >= 21;
    // Every refusal comes before the undo step is recorded, so a command that cannot run leaves no
    // empty step behind.
    if (needsViewport && !viewport) return false;

    float min[3], max[3], normal[3], position[3];
    if (selection) {
        // Command 4 needs only the selection's box, 6 only its normal, and 8 both. For 6 the box
        // is never calculated, so min and max hold nothing usable in that case.
        const bool found = command == 4 ? Project->CalculateSelectedMinMax(min, max, true, nullptr)
                                        : Project->CalculateSelectedNormalAndPosition(normal, position, false) &&
                                              (command == 6 || Project->CalculateSelectedMinMax(min, max, false, nullptr));
        if (!found) {
            OS.WarningMessageNoRepeat("%s", Lang.GetText(kNeedSelectionText));
            return false;
        }
    }
    RecordTilingStep();

    // These point straight into the project, so the cases below change the tiling by writing
    // through them.
    float* centre = Project->TileCentre;
    float* rotation = Project->TileRotationMatrix;
    const float* worldMin = Project->WorldMin;
    const float* worldMax = Project->WorldMax;
    switch (command) {
    case 0:
        std::copy(kIdentity, kIdentity + 16, rotation);
        // World bounds from (-1, 0, -1) to (1, 3, 1) give the centre (0, 1.5, 0), a width of 2 and
        // a height of 3. The depth of the bounds affects only the centre.
        for (int c = 0; c < 3; ++c) centre[c] = (worldMin[c] + worldMax[c]) * 0.5f;
        Project->SetTileWidth(worldMax[0] - worldMin[0]);
        Project->SetTileHeight(worldMax[1] - worldMin[1]);
        break;
    case 1: std::copy(kIdentity, kIdentity + 16, rotation); break;
    case 2:
        for (int c = 0; c < 3; ++c) centre[c] = (worldMin[c] + worldMax[c]) * 0.5f;
        break;
    case 3: viewport->GetLookAt(centre); break;
    case 4:
        for (int c = 0; c < 3; ++c) centre[c] = (min[c] + max[c]) * 0.5f;
        break;
    case 5: std::copy(viewport->RotationMatrix, viewport->RotationMatrix + 16, rotation); break;
    case 6: AlignToNormal(normal, rotation); break;
    case 7:
        std::copy(viewport->RotationMatrix, viewport->RotationMatrix + 16, rotation);
        viewport->GetLookAt(centre);
        // The sizes follow the zoom: a zoom of 1.5 with an Aspect of 0.5 gives a tile 3 wide and
        // 1.5 high.
        Project->SetTileWidth(2.0f * viewport->GetZoom());
        Project->SetTileHeight(2.0f * viewport->GetZoom() * viewport->Aspect);
        break;
    case 8:
        // The frame faces the selection before it is measured along its own
        // axes; measured in an unrelated orientation the sizes mean nothing.
        AlignToNormal(normal, rotation);
        // The centre has to be taken before the next call, which reuses min and max for the box
        // measured along the tile's axes. If that second measurement fails, the old sizes stay.
        for (int c = 0; c < 3; ++c) centre[c] = (min[c] + max[c]) * 0.5f;
        if (Project->CalculateSelectedMinMax(min, max, false, rotation)) {
            Project->SetTileWidth(max[0] - min[0]);
            Project->SetTileHeight(max[1] - min[1]);
        }
        break;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17: {
        // Command 13 gives group 1 and which 1, which is a turn by -90 degrees through RotationX.
        const int group = (command - 9) / 3, which = (command - 9) % 3;
        const float angle = which == 0 ? float(kPi / 2.0) : which == 1 ? -float(kPi / 2.0) : float(kPi);
        float g[16];
        if (group == 0) {
            RotationY(angle, g);
            OS.PrintHint(kRotateHint, 0.0, Degrees(angle));
        } else if (group == 1) {
            RotationX(angle, g);
            OS.PrintHint(kRotateHint, Degrees(angle), 0.0);
        } else {
            RotationZ(angle, g);
            OS.PrintHint(kTiltHint, Degrees(angle));
        }
        // Starts from the current rotation, so repeated presses add up: two presses of "90" turn
        // the tile by 180 degrees.
        TurnTileNow(viewport, g);
        break;
    }
    case 18:
    case 19:
    case 20: centre[command - 18] = 0.0f; break;
    default: {
        float v[3];
        // The range test above leaves only commands 21 to 23 for this case. The centre is taken
        // into viewport coordinates, one of them is cleared and the result is taken back; command
        // 22 clears v[1], for example.
        Apply(viewport->CombinedMatrix, centre, v);
        v[command - 21] = 0.0f;
        Apply(viewport->InverseCombinedMatrix, v, centre);
        break;
    }
    }
    Project->OnAllViewportsChanged();
    return true;
}

// ============================================================================
// [SECTION] Press, release and drag
// ============================================================================

bool TKSN_TileSetupTool::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx,
                                 float fy)
{
    if (!TKSN_Tool::OnMouse(mesh, viewport, button, state, fx, fy)) return false;
    // Returns true because the base has accepted the event; there is just no frame to record or
    // drag.
    if (!KSN_IsTileFrameEditable()) return true;
    if (state == 0) {
        // One undo step covers the whole drag.
        RecordTilingStep();
        // Stays set for the length of the drag; the release clears it before refreshing the
        // viewports, so that refresh already runs without it.
        Project->InteractiveMotion = true;
    } else if (state == 1) {
        Project->InteractiveMotion = false;
        Project->OnAllViewportsChanged();
    }
    // The starting state from which OnMotion calculates each drag. The rotation is kept transposed
    // because TurnInViewportFrame expects it that way. These lines run after the undo step, and on
    // a release too, which leaves the finished state in the snapshot.
    Transpose(Project->TileRotationMatrix, PressRotationT);
    std::copy(Project->TileCentre, Project->TileCentre + 3, PressCentre);
    PressWidth = Project->TileWidth;
    PressHeight = Project->TileHeight;
    return true;
}

bool TKSN_TileSetupTool::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    if (!TKSN_Tool::OnMotion(mesh, viewport, fx, fy)) return false;
    if (!Project) return true;
    const float dx = fx - PressX, dy = fy - PressY;
    // The smallest movement that counts as a drag, 0.01 for a window 800 pixels wide, so a
    // slightly shaky click does not disturb the tile. The lower bound of 1 avoids a division by
    // zero for a window without width.
    const float pixel = viewport ? 8.0f / float(std::max(1, int(viewport->WindowWidth))) : 0.0f;
    // Every drag is computed afresh from the press snapshot, never incrementally.
    if (viewport && MaxMouseDisplacement >= pixel && KSN_IsTileFrameEditable()) {
        float* rotation = Project->TileRotationMatrix;
        // The modes are tried in the order rotate, move, frame, size, and the first one that is on
        // takes the drag.
        if (RotateMode) {
            float a = 0.0f, b = 0.0f, g[16];
            GetTwoDimRotationFromViewportMotion(viewport, dx, dy, a, b, g);
            TurnInViewportFrame(PressRotationT, viewport->RotationMatrix, g, rotation);
            OS.PrintHint(kRotateHint, Degrees(a), Degrees(b));
            Project->OnAllViewportsChanged();
            // The tilt replaces the rotation written just above and does not add to it, since both
            // start from PressRotationT. Only dx drives it.
            if (GetDirDepth()) {
                float t = 0.0f;
                GetTiltRotationFromViewportMotion(viewport, dx, t, g);
                TurnInViewportFrame(PressRotationT, viewport->RotationMatrix, g, rotation);
                OS.PrintHint(kTiltHint, Degrees(t));
                Project->OnAllViewportsChanged();
            }
        } else if (MoveMode) {
            float v[3];
            // The move happens in viewport coordinates, so the tile follows the pointer whatever
            // the camera's orientation. With depth on, dy shifts the third coordinate and dx is
            // ignored.
            Apply(viewport->CombinedMatrix, PressCentre, v);
            if (GetDirDepth()) {
                v[2] += dy;
            } else {
                v[0] += dx;
                v[1] += dy;
            }
            float* centre = Project->TileCentre;
            Apply(viewport->InverseCombinedMatrix, v, centre);
            OS.PrintHint(kCentreHint, double(centre[0]), double(centre[1]), double(centre[2]));
            Project->OnAllViewportsChanged();
        } else if (FrameMode) {
            // The frame takes the viewport's orientation, so the rectangle being dragged lies
            // parallel to the screen.
            std::copy(viewport->RotationMatrix, viewport->RotationMatrix + 16, rotation);
            float v[3];
            Apply(viewport->CombinedMatrix, PressCentre, v);
            // The centre is halfway between press and pointer: a press at -0.5 and a pointer at
            // 0.1 give -0.2. The third coordinate is that of the centre at the press, so drawing a
            // frame keeps the tile's depth.
            const float middle[3] = {(PressX + fx) / 2.0f, (PressY + fy) / 2.0f, v[2]};
            Apply(viewport->InverseCombinedMatrix, middle, Project->TileCentre);
            // No absolute value: a frame dragged leftwards or upwards is mirrored.
            Project->SetTileWidth(viewport->GetZoom() * dx);
            Project->SetTileHeight(viewport->GetZoom() * (-dy) * viewport->Aspect);
            PrintSizeHint();
            Project->OnAllViewportsChanged();
        } else if (SizeMode) {
            // The centre stays put here, so both edges move and the width changes by twice the
            // pointer's way: at a zoom of 1, a dx of 0.25 adds 0.5. The frame drag needs no factor
            // of 2 because its press corner is fixed.
            Project->SetTileWidth(PressWidth + viewport->GetZoom() * 2.0f * dx);
            Project->SetTileHeight(PressHeight + viewport->GetZoom() * 2.0f * dy * viewport->Aspect);
            PrintSizeHint();
        }
    }
    // Stands outside the displacement test, so in this display mode even a movement too small to
    // count as a drag refreshes the surface.
    if (Project->GetSpecialDisplayMode() == 2) {
        Project->OnFullSurfaceChanged();
        Project->OnAllViewportsChanged();
    }
    return true;
}
