// The live-variable ids that act on the current tool and its parameters:
// direction switches, parameter values, the step hot keys and wheel steps,
// the walk through the current tool's list and the colour dialog. Every id
// here returns true, also when there is nothing to act on.
#include "KestruneEvents.h"

#include "KSN_Application.h"
#include "KSN_Parameter.h"
#include "KSN_Project.h"
#include "KSN_Tool.h"
#include "KSN_ToolList.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"

#include <algorithm>
#include <cmath>

namespace {

// Applies direction, stepping, value and colour commands to the current tool or to the parameter
// that the event's owner id names. Kestrune_Events_ToolCommandCB routes each id to a helper.
// Direction and step commands change the tool through its setters, while value and colour commands
// write straight into the memory the parameter's GetData points to. For live variables,
// operationMode 0 copies the value into the event and 1 stores the event's value. Command 431 is
// pushed after direction and colour changes, and for switches whose parameter asks for a panel
// rebuild.
enum TDirection { Horizontal, Vertical, Depth };

// The helpers here only read through this pointer; changes go through the SetDir methods in
// SetDirection and OnlyDirection.
bool* DirectionPtr(TKSN_Tool* tool, TDirection d)
{
    return d == Horizontal ? tool->GetDirHorizPtr() : d == Vertical ? tool->GetDirVertPtr() : tool->GetDirDepthPtr();
}

void SetDirection(TKSN_Tool* tool, TDirection d, bool on)
{
    if (d == Horizontal) tool->SetDirHoriz(on);
    if (d == Vertical) tool->SetDirVert(on);
    if (d == Depth) tool->SetDirDepth(on);
}

void OnlyDirection(TKSN_Tool* tool, TDirection d)
{
    tool->SetDirHoriz(d == Horizontal);
    tool->SetDirVert(d == Vertical);
    tool->SetDirDepth(d == Depth);
}

// Hot-key version of a direction change. With exclusive directions the pressed one becomes the
// only one on, and pressing it again leaves it on; otherwise its flag is flipped.
void ToggleDirection(TDirection d)
{
    TKSN_Tool* tool = App->currentTool;
    if (!tool || !tool->DirectionIsEnabled()) return;
    if (d == Depth && !tool->DepthIsEnabled()) return;
    // While an exclusive depth is on, a horizontal or vertical key only switches depth off. The
    // pressed direction keeps its state, and the message below reports that state.
    if (d != Depth && tool->DepthIsEnabled() && tool->DepthIsExclusive() && tool->GetDirDepth())
        tool->SetDirDepth(false);
    else if (tool->AllDirectionsExclusive())
        OnlyDirection(tool, d);
    else
        SetDirection(tool, d, !*DirectionPtr(tool, d));
    // Fetched after the change, so the tool and the message both get the new state.
    bool* changed = DirectionPtr(tool, d);
    tool->OnDirChange(changed);
    const char* name = d == Horizontal ? Lang.GetText(91) : d == Vertical ? Lang.GetText(97) : tool->GetDepthName();
    OS.PrintMessageNoRepeat("%s - %s", name ? name : "", Lang.GetText(*changed ? 1463 : 1464));
    QOREvents_PushEvent(431);
}

// Live-variable version: mode 0 reports the flag as 1 or 0, mode 1 stores it, and other modes do
// nothing.
void DirectionSwitch(TQOREvent* e, TDirection d)
{
    TKSN_Tool* tool = App->currentTool;
    if (!tool) return;
    if (e->operationMode == 0) {
        e->intParameters[0] = *DirectionPtr(tool, d) ? 1 : 0;
        return;
    }
    if (e->operationMode != 1) return;
    SetDirection(tool, d, e->intParameters[0] != 0);
    // At least one direction stays on. If only vertical is on and the event switches it off, it is
    // switched on again; with exclusive directions the addressed one ends up on whatever value was
    // sent.
    if (tool->AllDirectionsExclusive())
        OnlyDirection(tool, d);
    else if (!tool->GetDirHoriz() && !tool->GetDirVert() && !tool->GetDirDepth())
        SetDirection(tool, d, true);
    QOREvents_PushEvent(431);
}

float Clamp01(float v) { return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v); }

void StepMessage(TKSN_Tool* tool, TKSN_Parameter* parameter, float value)
{
    OS.PrintMessageNoRepeat("%s - %s - %.0f", tool->GetName(), parameter->GetName(), double(100.0f * value));
}

// Serves ids 103 to 112 in pairs, the odd id stepping up and the even one down. The mouse wheel
// command sets intParameters[0] to 1 to get the sensitivity-dependent step.
void Step(TQOREvent* e)
{
    TKSN_Tool* tool = App->currentTool;
    if (!tool) return;
    const int id = e->GetCommand();
    const bool up = id % 2 == 1;
    const bool wheel = e->intParameters[0] == 1;
    // The settings file may hold any number; past 0..1 a wheel step would
    // go the wrong way or, below 0, make the size not a number.
    const float w = std::clamp(App->mouseWheelSensitivity, 0.0f, 1.0f);
    // A key moves by 0.05. A wheel step shrinks as sensitivity grows: 0.25 at 0, 0.13 at 0.5 and
    // 0.01 at 1.
    const float step = wheel ? w * 0.01f + (1.0f - w) * 0.25f : 0.05f;
    switch (id) {
    case 103:
    case 104: {
        TKSN_Parameter* parameter = tool->UsesSizeParameter() ? tool->GetSizeParameter() : nullptr;
        if (!parameter) return;
        const float s = tool->GetSize();
        // Below 0.25 the square makes small brushes step more finely: 0.1 gives 0.04. Both
        // branches give 0.25 at 0.25, so there is no jump.
        float p = s >= 0.25f ? s : 4.0f * s * s;
        // Sensitivity 1 leaves p as it is; sensitivity 0 makes it 1, the coarsest step at every
        // size.
        if (wheel) p = p * std::sqrt(w) + (1.0f - std::sqrt(w));
        // The step runs from 0.005 at p = 0 to 0.1 at p = 1. A key press at size 0.5 moves it by
        // 0.0525.
        const float sizeStep = p * 0.1f + (1.0f - p) * 0.005f;
        // The steps stop where the size field does: a brush stepped down to
        // 0 reached nothing, and its stroke left an empty undo step.
        const float smallest = std::max(0.0f, parameter->GetFloatMin());
        // Kept at or above smallest because std::clamp needs its lower bound not to exceed the
        // upper one.
        const float largest = std::max(smallest, std::min(1.0f, parameter->GetFloatMax()));
        const float size = std::clamp(up ? s + sizeStep : s - sizeStep, smallest, largest);
        tool->SetSize(size);
        Project->InvalidateOverlay();
        StepMessage(tool, parameter, size);
        return;
    }
    case 105:
    case 106: {
        TKSN_Parameter* parameter = tool->UsesStrengthParameter() ? tool->GetStrengthParameter() : nullptr;
        if (!parameter) return;
        float strength = tool->GetStrength() + (up ? step : -step);
        // Strength is held to the parameter's own range, not to 0..1 as density, hardness and
        // spacing are.
        if (strength > parameter->GetFloatMax())
            strength = parameter->GetFloatMax();
        else if (strength < parameter->GetFloatMin())
            strength = parameter->GetFloatMin();
        StepMessage(tool, parameter, strength);
        tool->SetStrength(strength);
        Project->InvalidateOverlay();
        return;
    }
    case 107:
    case 108: {
        TKSN_Parameter* parameter = tool->GetDensityParameter();
        if (!parameter) return;
        const float v = Clamp01(tool->GetDensity() + (up ? step : -step));
        tool->SetDensity(v);
        StepMessage(tool, parameter, v);
        return;
    }
    case 109:
    case 110: {
        TKSN_Parameter* parameter = tool->UsesHardnessParameter() ? tool->GetHardnessParameter() : nullptr;
        if (!parameter) return;
        const float v = Clamp01(tool->GetHardness() + (up ? step : -step));
        tool->SetHardness(v);
        StepMessage(tool, parameter, v);
        return;
    }
    case 111:
    case 112: {
        TKSN_Parameter* parameter = tool->GetSpacingParameter();
        if (!parameter) return;
        // Spacing is stored in the tool as its step percent, held here as a fraction from 0 to 1.
        const float v = Clamp01(tool->GetStepPercent() + (up ? step : -step));
        tool->SetStepPercent(v);
        StepMessage(tool, parameter, v);
        return;
    }
    default: return;
    }
}

// The refresh requests the tool-parameter tab copies into the event.
void RefreshRequests(TQOREvent* e, bool overlayFirst)
{
    // Requests travel in the event: intParameters[1] of 1 redraws the overlay, and
    // intParameters[2] of 1 pushes command 7 or of 2 refreshes all viewports. The flag only
    // decides whether the overlay comes first or last.
    if (overlayFirst && e->intParameters[1] == 1) Project->InvalidateOverlay();
    if (e->intParameters[2] == 1) QOREvents_PushEvent(7);
    if (e->intParameters[2] == 2) Project->OnAllViewportsChanged();
    if (!overlayFirst && e->intParameters[1] == 1) Project->InvalidateOverlay();
}

// The command id decides how the untyped data is read: 68 as float, 69 as 32-bit integer, 70 as
// bool. The id must therefore match the parameter's real type. An unknown owner or missing data
// changes nothing.
void ParameterValue(TQOREvent* e)
{
    auto* parameter = dynamic_cast<TKSN_Parameter*>(__GetThingyFromID(e->GetOwnerID()));
    if (!parameter || !parameter->GetData()) return;
    TKSN_Tool* tool = parameter->Tool;
    const char* toolName = tool ? tool->GetName() : "";
    const bool get = e->operationMode == 0, set = e->operationMode == 1;
    switch (e->GetCommand()) {
    case 68: {
        auto* value = static_cast<float*>(parameter->GetData());
        // Percent parameters are stored as fractions but exchanged as percentages: 0.35 is handed
        // out as 35, and 35 comes back as 0.35.
        if (get) e->floatParameters[0] = parameter->Percent ? *value * 100.0f : *value;
        if (!set) return;
        *value = parameter->Percent ? e->floatParameters[0] * 0.01f : e->floatParameters[0];
        if (tool) tool->OnParameterChange(parameter);
        if (parameter->Percent)
            OS.PrintMessageNoRepeat("%s - %s - %.0f", toolName, parameter->GetName(), double(100.0f * *value));
        else
            OS.PrintMessageNoRepeat("%s - %s - %.2f", toolName, parameter->GetName(), double(*value));
        RefreshRequests(e, false);
        return;
    }
    case 69: {
        auto* value = static_cast<int32_t*>(parameter->GetData());
        // Integers travel in the float slot and are rounded when they are stored.
        if (get) e->floatParameters[0] = float(*value);
        if (!set) return;
        // The tool is told after the value is stored, so it reacts to the new one.
        *value = KSN_RoundForInterface(e->floatParameters[0]);
        if (tool) tool->OnParameterChange(parameter);
        OS.PrintMessageNoRepeat("%s - %s - %d", toolName, parameter->GetName(), *value);
        RefreshRequests(e, true);
        return;
    }
    case 70: {
        auto* value = static_cast<bool*>(parameter->GetData());
        if (get) e->intParameters[0] = *value ? 1 : 0;
        if (!set) return;
        *value = e->intParameters[0] != 0;
        if (parameter->RebuildPanelOnChange) QOREvents_PushEvent(431);
        if (tool) tool->OnParameterChange(parameter);
        RefreshRequests(e, false);
        OS.PrintMessageNoRepeat("%s - %s - %s", toolName, parameter->GetName(), Lang.GetText(*value ? 1463 : 1464));
        return;
    }
    default: return;
    }
}

// Tries neighbours in turn until ChangeTool accepts one, wrapping at both ends. The last try is
// the starting position itself, so the loop ends even if every tool is refused.
void WalkTools(bool forward)
{
    TKSN_Tool* tool = App->currentTool;
    TKSN_ToolList* list = tool ? tool->ToolList : nullptr;
    if (!list || list->Count() == 0) return;
    const int count = list->Count();
    int current = 0;
    for (int i = 0; i < count; ++i)
        if ((*list)[i] == tool) current = i;
    for (int tried = 1; tried <= count; ++tried) {
        // The second remainder handles negative positions: with 5 tools, one step back from 0
        // gives -1, then 4.
        const int position = ((current + (forward ? tried : -tried)) % count + count) % count;
        if (Project->ChangeTool(Project->GetPolyMesh(), list, position)) return;
    }
}

void ColourParameter(TQOREvent* e)
{
    auto* parameter = dynamic_cast<TKSN_Parameter*>(__GetThingyFromID(e->GetOwnerID()));
    if (!parameter || !parameter->GetData()) return;
    auto* colour = static_cast<float*>(parameter->GetData());
    // The dialog fills a separate buffer, so cancelling leaves the parameter's colour untouched.
    float chosen[3];
    if (!OS.ExecuteColorDialog(chosen, colour)) return;
    for (int i = 0; i < 3; ++i) colour[i] = chosen[i];
    QOREvents_PushEvent(431);
}

} // namespace

// The handled flag must point to a bool. It is cleared, with a false return, only for ids that
// belong to none of the cases here.
bool Kestrune_Events_ToolCommandCB(TQOREvent* e, bool* handled)
{
    *handled = true;
    switch (e->GetCommand()) {
    case 33: ToggleDirection(Horizontal); return true;
    case 34: ToggleDirection(Vertical); return true;
    case 35: ToggleDirection(Depth); return true;
    case 52: DirectionSwitch(e, Horizontal); return true;
    case 53: DirectionSwitch(e, Vertical); return true;
    case 54: DirectionSwitch(e, Depth); return true;
    case 68:
    case 69:
    case 70: ParameterValue(e); return true;
    case 113: WalkTools(false); return true;
    case 114: WalkTools(true); return true;
    case 115: ColourParameter(e); return true;
    default:
        if (e->GetCommand() >= 103 && e->GetCommand() <= 112) {
            Step(e);
            return true;
        }
        *handled = false;
        return false;
    }
}
