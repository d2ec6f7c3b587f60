// Gauges, sliders and scroll bars: values and positions, live variables,
// layout, the mouse and the arrow keys; the drop-down button and strip; the
// caption-and-gauge widget. Drawing is GuiGauge_Draw.cpp.
//
// Index: [SECTION] Gauge  [SECTION] Slider  [SECTION] Drop-down button
//        [SECTION] Drop-down strip  [SECTION] Text and gauge
#include "GuiGauge.h"

#include "GuiMaster.h"
#include "GuiText.h"
#include "GuiTheme.h"
#include "QOREvents.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// Turns presses, drags and arrow keys into a fraction of the range, the fraction into a value, and
// the value into callbacks that write the bound variables. SetPercent is the path shared by gauge,
// slider, button and strip, while SetValue takes the slider's arrow and page steps. Layout runs
// the other way: UpdateSize reads the variables back into Value unless the number is being typed.
// Gauge, button and strip bracket a drag with queued start and end events, whereas variable
// callbacks run at once. Strip and gauge know each other by id, so each lookup can give null.
constexpr int KeyLeft = 314, KeyRight = 316;

void CopyColour(float* dst, const float* src) { std::copy(src, src + 3, dst); }

// Id 0 means no node, and a thing that is not a node also gives null, so callers test the result
// before use.
TGui_Node* ResolveNode(uint32_t id) { return id ? dynamic_cast<TGui_Node*>(__GetThingyFromID(id)) : nullptr; }

// Searches both lists a node keeps, children and controls, and counts the container itself as
// inside.
bool IsInside(TGui_Node* container, TGui_Node* node)
{
    return node == container || TGui_Node::IsNodeInTree(container->FirstChild, node, false) ||
           TGui_Node::IsNodeInTree(container->FirstControl, node, false);
}

// The event passed in stays with its owner as a template; a fresh copy is queued each time, so it
// can be raised again. A null template raises nothing.
void QueueFrom(TGui_Node* dispatcher, TQOREvent* templ)
{
    if (!templ) return;
    auto* e = new TQOREvent(templ);
    e->SetDispatcher(dispatcher);
    QOREvents_PushEvent(e);
}
} // namespace

float Gui_RoundHalfAway(float value) { return std::round(value); }

// [SECTION] Gauge

TGui_Gauge::TGui_Gauge(TGui_Node* parent) : TGui_Node(parent)
{
    Width = 100;
    Height = 16;
    CopyColour(BackgroundColor, QORglutWigits_DefaultLightBackgroundColor);
    CopyColour(TextColor, QORglutWigits_DefaultTextColorOnLightBackground);
    CopyColour(BarColorMin, QORglutWigits_GaugeColorMin);
    CopyColour(BarColorMax, QORglutWigits_GaugeColorMax);
    NoFocus = false;
    ClickOnReleaseAnywhere = true;
    SetName("", false);
    EditField = new TGui_GaugeEditField(this);
    EditField->HintFromParent = true;
    if (TGui_Master* m = GetMaster()) {
        // The strip's parent is the master, not the gauge, so it is not part of the gauge's tree:
        // UpdateSize has to move it along and the destructor has to dispose of it. Without a
        // master there is no strip and DropDownID stays unset here.
        auto* strip = new TGui_GaugeDropDown(m, this);
        strip->KeepOnTop = true;
        strip->HintFromParent = true;
        strip->Hide();
        DropDownID = strip->GetID();
    }
    DropDownButton = new TGui_GaugeHideEditButton(this);
    DropDownButton->SetName("", false);
    DropDownButton->HintFromParent = true;
}

TGui_Gauge::~TGui_Gauge()
{
    // Only marked for deletion, not deleted on the spot.
    if (TGui_GaugeDropDown* strip = GetDropDown()) strip->DeletePending = true;
    delete ChangeStartEvent;
    delete ChangeEndEvent;
    ChangeStartEvent = ChangeEndEvent = nullptr;
}

TGui_GaugeDropDown* TGui_Gauge::GetDropDown()
{
    auto* strip = dynamic_cast<TGui_GaugeDropDown*>(ResolveNode(DropDownID));
    // Forgetting a stale id makes later calls return null straight away, without another lookup.
    if (!strip) DropDownID = 0;
    return strip;
}

// Not a plain getter: it clamps Value in place, and SetValue and SetPercent call it just for that.
// The maximum is applied last, so it wins if the limits cross: with 10 and 5, a value of 7 becomes
// 10, then 5.
float TGui_Gauge::GetValue()
{
    if (MinEnabled && Value < Minimum) Value = Minimum;
    if (MaxEnabled && Value > Maximum) Value = Maximum;
    return Value;
}

// Mode 1 tells the callback to store the parameter; UpdateSize uses mode 0 to fetch it. When both
// variables are bound both are written, the integer one rounded, so 2.5 arrives as 3.
void TGui_Gauge::WriteVariables()
{
    if (FloatVariableEvent && FloatVariableEvent->callback) {
        FloatVariableEvent->SetDispatcher(this);
        FloatVariableEvent->operationMode = 1;
        FloatVariableEvent->floatParameters[0] = Value;
        FloatVariableEvent->callback(FloatVariableEvent);
    }
    if (IntVariableEvent && IntVariableEvent->callback) {
        IntVariableEvent->SetDispatcher(this);
        IntVariableEvent->operationMode = 1;
        IntVariableEvent->intParameters[0] = int32_t(Gui_RoundHalfAway(Value));
        IntVariableEvent->callback(IntVariableEvent);
    }
}

void TGui_Gauge::SetValue(float value, bool notify)
{
    // A NaN would pass both limit comparisons unchanged, so it is dropped before it can be stored.
    if (std::isnan(value)) return;
    Value = value;
    GetValue();
    if (!notify) return;
    WriteVariables();
    OnChange();
}

void TGui_Gauge::SetPercent(float p, bool snap)
{
    if (std::isnan(p)) return;
    // Each end is bounded only if its limit is enabled; otherwise the fraction, and with it the
    // value, may leave the range.
    if (MinEnabled) p = std::max(p, 0.0f);
    if (MaxEnabled) p = std::min(p, 1.0f);
    // Squaring gives finer control near the minimum and is undone by the square root in
    // GetDisplayedPosition: on 0 to 100, half way gives 25, which is displayed at 0.5 again.
    if (ResponseCurve == 1) p = p * p;
    float v = Minimum + (Maximum - Minimum) * p;
    // Values above 1 snap to whole numbers, the others to tenths: 37.6 becomes 38, 0.47 becomes
    // 0.5 and -12.34 becomes -12.3.
    if (snap) v = v > 1.0f ? Gui_RoundHalfAway(v) : Gui_RoundHalfAway(v * 10.0f) / 10.0f;
    // Snapping must not carry the value past a limit (2.5 at 100 % stays 2.5).
    if (!std::isnan(v)) {
        Value = v;
        GetValue();
    }
    WriteVariables();
    OnChange();
}

float TGui_Gauge::GetDisplayedPosition() const
{
    float range = Maximum - Minimum;
    // An empty or reversed range shows as position 0, which also avoids dividing by zero.
    float p = range > 1e-30f ? (Value - Minimum) / range : 0.0f;
    return ResponseCurve == 1 ? std::sqrt(std::max(p, 0.0f)) : p;
}

float TGui_Gauge::PositionFromPoint(int x, int y) const
{
    if (Orientation == 0) return Width < 1 ? 0.0f : float(x) / float(Width);
    // Vertical gauges fill upwards while y grows downwards, hence the subtraction: the top edge
    // gives 1, the bottom edge 0.
    if (Orientation == 1) return Height < 1 ? 0.0f : 1.0f - float(y) / float(Height);
    // Negative stands for no position; OnMouse and OnMotion leave the value alone then.
    return -1.0f;
}

void TGui_Gauge::RaiseChangeStart() { QueueFrom(this, ChangeStartEvent); }
void TGui_Gauge::RaiseChangeEnd() { QueueFrom(this, ChangeEndEvent); }

void TGui_Gauge::OnUpdateContents()
{
    if (DropDownButton->Shown) {
        DropDownButton->SetSize(Height, Height);
        DropDownButton->SetPosition(Width - Height, 0);
    }
    EditField->MinEnabled = MinEnabled;
    EditField->MaxEnabled = MaxEnabled;
}

void TGui_Gauge::UpdateSize()
{
    if (TGui_GaugeDropDown* strip = GetDropDown()) {
        // A gauge scrolled wholly out of its list draws nothing (the drawing
        // pass's rule); its strip, a top-level node, would otherwise follow
        // it over other widgets.
        int x0, y0, x1, y1;
        if (!IsVisible(true) || (ClipsAllTheWay() && !GetClipRect(x0, y0, x1, y1))) strip->Hide();
        if (strip->Shown) {
            // The strip sits just below the gauge at the same width, so an x on the strip means
            // the same fraction as on the gauge.
            strip->SetPosition(AbsX, AbsY + Height);
            strip->Width = Width;
        }
    }
    if (DropDownButton->Shown) {
        DropDownButton->SetSize(Height, Height);
        DropDownButton->SetPosition(Width - Height, 0);
    }
    EditField->Decimals = Decimals;
    // Only the gauge talks to the variables.
    delete EditField->FloatVariableEvent;
    EditField->FloatVariableEvent = nullptr;

    TGui_Master* m = GetMaster();
    // While the user types, the variables are not read back, because SetFloatValue below would
    // replace the half-typed text on every layout pass.
    bool typing = (EditField->Shown && EditField->HideOnDeactivate) || (m && m->ActiveNodeID == EditField->GetID());
    if (!typing) {
        float v = Value;
        // The integer variable takes precedence over the float one, and Value is rounded even if
        // it has no callback.
        if (IntVariableEvent) {
            int32_t rounded = int32_t(Gui_RoundHalfAway(Value));
            v = float(rounded);
            if (IntVariableEvent->callback) {
                IntVariableEvent->SetDispatcher(this);
                IntVariableEvent->operationMode = 0;
                // The parameter is preset to the current value, so a callback that leaves it
                // untouched changes nothing beyond the rounding.
                IntVariableEvent->intParameters[0] = rounded;
                IntVariableEvent->callback(IntVariableEvent);
                v = float(IntVariableEvent->intParameters[0]);
            }
        } else if (FloatVariableEvent && FloatVariableEvent->callback) {
            FloatVariableEvent->SetDispatcher(this);
            FloatVariableEvent->operationMode = 0;
            FloatVariableEvent->floatParameters[0] = Value;
            FloatVariableEvent->callback(FloatVariableEvent);
            v = FloatVariableEvent->floatParameters[0];
        }
        if (!std::isnan(v)) Value = v;
        // Without notify, since a value just read must not be written back.
        EditField->SetFloatValue(Value, nullptr, false);
    }
    if (ShowValueAsName) {
        int decimals = std::clamp(int(Decimals), 0, 20);
        double scale = std::pow(10.0, decimals);
        char text[400];
        // Rounds halves away from zero before printing: 0.125 at two decimals goes through 12.5
        // and 13 to "0.13". The buffer holds the longest case, a float's 39 integer digits with 20
        // decimals.
        std::snprintf(text, sizeof text, "%.*f", decimals, std::round(double(Value) * scale) / scale);
        SetName(text, false);
    }
    TGui_Node::UpdateSize();
    EditField->Width = Width;
    EditField->Height = Height - EditFieldInset;
}

void TGui_Gauge::OnMouse(int button, int state, int x, int y)
{
    TGui_Node::OnMouse(button, state, x, y);
    if (button != 0) return;
    // The bracket encloses every change of the interaction, the press's own included.
    if (state == 0) {
        RaiseChangeStart();
        float p = PositionFromPoint(x, y);
        if (p >= 0.0f) SetPercent(p, false);
        // Reached even if the point gave no position and SetPercent, which calls OnChange itself,
        // was skipped.
        OnChange();
    } else if (state == 1) {
        EditField->Show();
        DropDownButton->Show();
        OnChange();
        RaiseChangeEnd();
    }
}

bool TGui_Gauge::OnMotion(int x, int y)
{
    TGui_Node::OnMotion(x, y);
    TGui_Master* m = GetMaster();
    if (!m || m->LastButton != 0) return false;
    float p = PositionFromPoint(x, y);
    if (p >= 0.0f) SetPercent(p, false);
    // Refreshes the number during the drag; SetPercent has already written the variables, so
    // notify is off.
    EditField->SetFloatValue(Value, nullptr, false);
    return true;
}

bool TGui_Gauge::OnRightClick(int x, int y)
{
    TGui_Node::OnRightClick(x, y);
    if (EditField->HideOnDeactivate) {
        EditField->Show();
        // Making the field active also stops UpdateSize from overwriting it while the user types.
        if (TGui_Master* m = GetMaster()) m->SetActiveNode(EditField);
    }
    return true;
}

bool TGui_Gauge::OnSpecialKeyPress(int key)
{
    // Steps are 5 % of the displayed position, not of the value: with the squared curve on 0 to
    // 100, a step right from 25 goes from 0.5 to 0.55 and gives 30.25.
    float q = GetDisplayedPosition();
    if (key == KeyLeft)
        q = std::max(0.0f, q - 0.05f);
    else if (key == KeyRight)
        q = std::min(1.0f, q + 0.05f);
    else
        return false;
    SetPercent(q, false);
    return true;
}

TGui_Gauge* TGui_Node::AddGauge(const char* name, const char* hint, float, float maximum)
{
    auto* g = new TGui_Gauge(this);
    if (name) g->SetName(name, true);
    // Passed through "%s" so that a percent sign in the hint is not taken as a format.
    if (hint) g->SetHint("%s", hint);
    g->Maximum = maximum;
    return g;
}

// [SECTION] Slider

TGui_Slider::TGui_Slider(TGui_Node* parent) : TGui_Gauge(parent)
{
    DropDownButton->Hide();
    EditField->Hide();
}

void TGui_Slider::UpdateThumb()
{
    const int a = ArrowSize;
    float p = std::clamp(GetDisplayedPosition(), 0.0f, 1.0f);
    if (!Vertical()) {
        Height = a;
        // With Width 200, arrows of 16 and ThumbFraction 0.25, the thumb is 42 long and can travel
        // 200 - 42 - 32 = 126 pixels; at position 0.5 it starts at 63 + 16 = 79.
        ThumbWidth = std::max(0, int(float(Width - 2 * a) * ThumbFraction));
        ThumbHeight = Height;
        TrackLengthX = Width - ThumbWidth - 2 * a;
        ThumbX = int(p * float(TrackLengthX) + float(a));
        ThumbY = 0;
    } else {
        Width = a;
        ThumbWidth = Width;
        // With an empty range the thumb fills the space between the arrows, leaving no travel.
        ThumbHeight = Maximum > Minimum + 1e-30f ? int(float(Height - 2 * a) * ThumbFraction) : Height - 2 * a;
        ThumbHeight = std::max(0, ThumbHeight);
        TrackLengthY = Height - ThumbHeight - 2 * a;
        ThumbY = int(float(TrackLengthY) * p + float(a));
        ThumbX = 0;
    }
}

void TGui_Slider::OnUpdateContents()
{
    TGui_Gauge::OnUpdateContents();
    UpdateThumb();
}

void TGui_Slider::OnMouse(int button, int state, int x, int y)
{
    // Calls the node's handler rather than the gauge's, whose release branch would show the edit
    // field and button that the constructor hid.
    TGui_Node::OnMouse(button, state, x, y);
    if (button != 0) return;
    if (state == 1) {
        DraggingThumb = StartArrowPressed = EndArrowPressed = false;
        return;
    }
    if (state != 0) return;
    // The hit test below relies on the thumb rectangle, which must match the current size and
    // value.
    UpdateThumb();
    int c = Vertical() ? y : x, length = Vertical() ? Height : Width;
    int t = Vertical() ? ThumbY : ThumbX, s = Vertical() ? ThumbHeight : ThumbWidth;
    float v = GetValue();
    if (c <= ArrowSize) {
        SetValue(v - ArrowStep, true);
        StartArrowPressed = true;
    } else if (c >= length - ArrowSize) {
        SetValue(v + ArrowStep, true);
        EndArrowPressed = true;
    } else if (c < t) {
        SetValue(v - PageStep, true);
    } else if (c >= t + s) {
        SetValue(v + PageStep, true);
    } else {
        // Distance from the pointer to the thumb's centre, kept so the thumb does not jump when
        // grabbed: a thumb at 79 of length 42 grabbed at 90 gives 21 + 79 - 90 = 10.
        GrabOffset = s / 2 + t - c;
        DraggingThumb = true;
    }
    UpdateThumb();
}

bool TGui_Slider::OnMotion(int x, int y)
{
    TGui_Node::OnMotion(x, y);
    if (!DraggingThumb) return false;
    UpdateThumb();
    int track = Vertical() ? TrackLengthY : TrackLengthX;
    // No travel means nothing to drag, and the division below needs a positive length.
    if (track < 1) return false;
    int c = Vertical() ? y : x, s = Vertical() ? ThumbHeight : ThumbWidth;
    // Inverse of the layout in UpdateThumb: still at 90 with offset 10, arrows of 16 and thumb 42,
    // this is 90 + 10 - 16 - 21 = 63, or 0.5 of 126, so the value holds.
    SetPercent(float(c + GrabOffset - ArrowSize - s / 2) / float(track), false);
    UpdateThumb();
    return true;
}

// [SECTION] Drop-down button

TGui_GaugeHideEditButton::TGui_GaugeHideEditButton(TGui_Node* parent) : TGui_Button(parent) { SetName("", false); }

void TGui_GaugeHideEditButton::OnMouse(int button, int state, int x, int y)
{
    TGui_Button::OnMouse(button, state, x, y);
    // Held is cleared on every button event and set again only by a left press; the saved copy
    // tells a release whether it ends such a press.
    bool wasHeld = Held;
    Held = false;
    auto* gauge = dynamic_cast<TGui_Gauge*>(Parent);
    if (!gauge) return;
    if (button != 0) {
        Dragged = false;
        return;
    }
    TGui_GaugeDropDown* strip = gauge->GetDropDown();
    if (state == 0) {
        Dragged = false;
        Held = true;
        PressX = x;
        // A press toggles the strip, and a release without a drag leaves it as it is, so a plain
        // click keeps it open.
        if (strip) strip->Shown ? strip->Hide() : strip->Show();
    } else if (state == 1 && wasHeld && Dragged) {
        Dragged = false;
        if (strip) strip->Hide();
        gauge->RaiseChangeEnd();
    }
}

bool TGui_GaugeHideEditButton::OnMotion(int x, int y)
{
    TGui_Button::OnMotion(x, y);
    auto* gauge = dynamic_cast<TGui_Gauge*>(Parent);
    if (!Held || !gauge) return false;
    if (!Dragged) {
        TGui_Master* m = GetMaster();
        TGui_Node* over = m ? ResolveNode(m->MouseOverNodeID) : nullptr;
        TGui_GaugeDropDown* strip = gauge->GetDropDown();
        // Holding the button becomes a drag only once the pointer reaches the edit field or the
        // strip; until then the value stays put. The start event is raised once, on that crossing.
        if (over && (over == gauge->EditField || (strip && IsInside(strip, over)))) {
            Dragged = true;
            gauge->RaiseChangeStart();
        }
    }
    if (Dragged) {
        // x is relative to the button, so it goes through absolute coordinates: button at 180, x
        // of -30 and a gauge at 100 of width 100 give 50 / 100 = 0.5.
        float q = float(AbsX + x - gauge->AbsX) / float(std::max(1, gauge->Width));
        if (gauge->MinEnabled) q = std::max(q, 0.0f);
        if (gauge->MaxEnabled) q = std::min(q, 1.0f);
        gauge->SetPercent(q, true);
    }
    return true;
}

// [SECTION] Drop-down strip

TGui_GaugeDropDown::TGui_GaugeDropDown(TGui_Node* parent, TGui_Gauge* gauge) : TGui_Node(parent)
{
    GaugeID = gauge ? gauge->GetID() : 0;
    Height = 14;
    Rounded = false;
    ModalExempt = true;
}

TGui_Gauge* TGui_GaugeDropDown::GetGauge() { return dynamic_cast<TGui_Gauge*>(ResolveNode(GaugeID)); }

void TGui_GaugeDropDown::OnMouse(int button, int state, int x, int y)
{
    TGui_Node::OnMouse(button, state, x, y);
    TGui_Gauge* gauge = GetGauge();
    if (button != 0 || !gauge) return;
    // The strip maps x across the gauge's width whatever the gauge's orientation, and snaps,
    // unlike a drag on the gauge itself.
    if (state == 0) {
        gauge->RaiseChangeStart();
        gauge->SetPercent(gauge->Width < 1 ? 0.0f : float(x) / float(gauge->Width), true);
        ChangeOpen = true;
    } else if (state == 1 && ChangeOpen) {
        // A change begun by a press on the strip ends with its release, so
        // the undo group it opened is closed.
        ChangeOpen = false;
        gauge->RaiseChangeEnd();
    }
}

bool TGui_GaugeDropDown::OnMotion(int x, int y)
{
    TGui_Node::OnMotion(x, y);
    TGui_Master* m = GetMaster();
    TGui_Gauge* gauge = GetGauge();
    if (!m || !gauge || m->LastButton != 0) return false;
    gauge->SetPercent(gauge->Width < 1 ? 0.0f : float(x) / float(gauge->Width), true);
    return true;
}

void TGui_GaugeDropDown::OnUpdateContents()
{
    if (!Shown) return;
    TGui_Master* m = GetMaster();
    TGui_Node* down = m ? ResolveNode(m->MouseDownNodeID) : nullptr;
    // Nothing pressed leaves the strip open.
    if (!down) return;
    TGui_Gauge* gauge = GetGauge();
    // Presses within the gauge do not close it here, because the gauge's own button toggles the
    // strip and needs to find its state unchanged.
    if (!IsInside(this, down) && !(gauge && IsInside(gauge, down))) Hide();
}

// [SECTION] Text and gauge

TGui_TextAndGauge::TGui_TextAndGauge(TGui_Node* parent) : TGui_Node(parent)
{
    Caption = new TGui_Text(this);
    Caption->HintFromParent = true;
    Gauge = new TGui_Gauge(this);
    Gauge->HintFromParent = true;
    DrawSurface = false;
    BorderWidth = 0;
    ShowName = false;
    Width = 150;
    Height = Gauge->Height;
    AutoSize = false;
}

void TGui_TextAndGauge::UpdateSize()
{
    TGui_Node::UpdateSize();
    Gauge->SetPosition(CaptionWidth, Gauge->Y);
    Gauge->Width = Width - CaptionWidth;
    Height = Gauge->Height;
    // Laid out again after the new width is set, so that the gauge's button, field and strip
    // follow it in the same pass.
    Gauge->UpdateSize();
}
