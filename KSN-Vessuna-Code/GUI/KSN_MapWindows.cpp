/*
 * Draws the map thumbnails and runs the one window that serves both for creating and for resizing
 * a map. The window's controls are built once, hidden, and each Execute call refills them
 * according to Mode. Mode, and MapToResize for a resize, must therefore be set before that call.
 * The OK button is made anew each time, since its command and the owner of its event differ
 * between the two modes.
 */
#include "KSN_MapWindows.h"

#include "GuiButton.h"
#include "GuiEditField.h"
#include "GuiGauge.h"
#include "GuiMaster.h"
#include "GuiText.h"
#include "GuiTheme.h"
#include "KSN_Application.h"
#include "KSN_Gui_MainWindow.h"
#include "KSN_Project.h"
#include "KestruneEvents.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORGL.h"
#include "QORLanguage.h"
#include "QORMaterialMapSource.h"
#include "QORglut.h"

#include <cmath>
#include <vector>

// [SECTION] Map entry

TKSN_MapNode::TKSN_MapNode(TGui_Node* parent, uint32_t mapID) : TGui_Node(parent), MapID(mapID) {}

namespace {

// A quad with texture coordinates 0..1 over the whole thumbnail texture.
void Quad(int x, int y, int w, int h)
{
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2i(x, y);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2i(x + w, y);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2i(x + w, y + h);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2i(x, y + h);
    glEnd();
}

const float MultiSelectedItemColor[3] = {1.0f, 1.0f, 0.0f};

} // namespace

void TKSN_MapNode::Draw()
{
    const int w = Width, h = Height;
    SetColor(BackgroundColor);
    auto* map = MapID ? dynamic_cast<TQORMaterialMapSource*>(__GetThingyFromID(MapID)) : nullptr;
    if (map) {
        // The map's default colour fills the whole entry first; the inner quad below leaves it
        // showing as a 2-pixel rim.
        SetColor(map->GetDefaultColor());
        Quad(0, 0, w, h);
        // The map rebuilds its preview only when a change has marked it
        // stale, so asking on every draw costs nothing while the map rests
        // and lets the entry follow paint, filters, resizes and undo.
        float grid1[3] = {}, grid2[3] = {};
        map->MakeThumbnail(grid1, grid2);
        // Without a preview texture, texturing stays off and the inner quad comes out plain white.
        if (const uint32_t texture = map->GetPreviewTexture()) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
    }
    // GL_MODULATE multiplies the texture by the current colour, so white is set to show the
    // preview unchanged instead of tinted by the default colour.
    SetColor(1.0f, 1.0f, 1.0f);
    Quad(2, 2, w - 4, h - 4);
    // Texturing must be off before the bevel and the selection frame, or they would sample the
    // preview.
    glDisable(GL_TEXTURE_2D);
    DrawBevel(0, 0, w, h, false, BorderWidth);
    if (map && map->multiSelected) {
        SetColor(MultiSelectedItemColor);
        glLineWidth(4.0f);
        glBegin(GL_LINE_LOOP);
        glVertex2i(1, 0);
        glVertex2i(w - 1, 0);
        glVertex2i(w - 1, h - 2);
        glVertex2i(1, h - 2);
        glEnd();
        // Line width is shared GL state, so it goes back to 1 for whatever draws next.
        glLineWidth(1.0f);
    }
}

bool TKSN_MapNode::OnClick(int x, int y)
{
    // The toolkit's answer is kept and returned unchanged; command 435 is pushed whichever way it
    // turns out.
    const bool result = TGui_Node::OnClick(x, y);
    QOREvents_PushEvent(435);
    return result;
}

bool TKSN_MapNode::OnRightClick(int x, int y)
{
    const bool result = TGui_Node::OnRightClick(x, y);
    QOREvents_PushEvent(435);
    return result;
}

// [SECTION] New-map window

namespace {

TGui_TextAndGauge* SizeControl(TGui_Node* parent, const char* label, int y)
{
    auto* control = new TGui_TextAndGauge(parent);
    control->Width = 200;
    control->CaptionWidth = 90;
    control->Caption->SetName(label, true);
    control->Gauge->Decimals = 0;
    control->Gauge->ShowValueAsName = true;
    control->Gauge->Minimum = 2.0f;
    control->Gauge->Maximum = 20000.0f;
    control->SetPosition(parent->MarginX, y);
    return control;
}

int GaugeWholeValue(TGui_TextAndGauge* control)
{
    // Rounds to the nearest whole number, so 511.6 gives 512 where a plain cast would give 511. A
    // null control gives 0, which lies below the gauges' minimum of 2.
    return control ? int(std::lround(control->Gauge->GetValue())) : 0;
}

} // namespace

TKSN_NewMapWindow::TKSN_NewMapWindow(TGui_Node* parent) : TKSN_SubWindow(parent)
{
    MakeNonResizeable();
    const int x = MarginX, y = MarginY;
    NameField = AddEditText("Name", 0);
    NameField->CaptionWidth = 60;
    NameField->SetSize(200, NameField->Height);
    NameField->SetPosition(x, y);
    WidthControl = SizeControl(this, "Width", y + 26);
    HeightControl = SizeControl(this, "Height", y + 52);
    // The bar stays empty here; Execute puts the OK button into it.
    ButtonBar = AddNode("", 200, 24);
    ButtonBar->MarginX = ButtonBar->MarginY = 0;
    ButtonBar->ShowName = false;
    ButtonBar->DrawSurface = false;
    ButtonBar->BorderWidth = 0;
    ButtonBar->SetPosition(x, y + 80);
    SetSize(220, 140);
    SetName(Lang.GetText(688), false);
    Hide();
}

int TKSN_NewMapWindow::GetMapWidth() { return GaugeWholeValue(WidthControl); }
int TKSN_NewMapWindow::GetMapHeight() { return GaugeWholeValue(HeightControl); }

void TKSN_NewMapWindow::Execute()
{
    // Removes the OK button of an earlier opening, which may carry the other mode's command.
    ButtonBar->Empty();
    for (TGui_TextAndGauge* control : {WidthControl, HeightControl}) {
        control->Gauge->Minimum = 2.0f;
        control->Gauge->Maximum = 20000.0f;
    }
    TGui_Button* ok = nullptr;
    if (Mode == ModeCreate) {
        NameField->Show();
        char name[TOS_PATH_BUFFER];
        GetUniqueMapName(Lang.GetText(1065), name);
        NameField->EditField->SetText(name);
        SetName(Lang.GetText(688), false);
        WidthControl->Gauge->SetValue(float(QORDefaultTextureSize), false);
        HeightControl->Gauge->SetValue(float(QORDefaultTextureSize), false);
        ok = ButtonBar->AddButton(Lang.GetText(1064), 0, 0, nullptr);
        auto* event = new TQOREvent(KestruneEvents_CommandCB, 0, 471);
        // The name field owns this event, while the resize branch hands over the map itself.
        event->SetOwner(NameField);
        ok->ClickEvent = event;
    } else {
        SetName(Lang.GetText(1063), false);
        NameField->Hide();
        auto* map = MapToResize;
        if (!map) {
            // The translated text goes in as an argument, so a percent sign in it is not read as a
            // format.
            OS.WarningMessageNoRepeat("%s", Lang.GetText(1541));
            return;
        }
        WidthControl->Gauge->SetValue(float(map->GetWidth()), false);
        HeightControl->Gauge->SetValue(float(map->GetHeight()), false);
        ok = ButtonBar->AddButton(Lang.GetText(1064), 0, 0, nullptr);
        auto* event = new TQOREvent(KestruneEvents_CommandCB, 0, 459);
        event->SetOwner(map);
        ok->ClickEvent = event;
    }
    ok->AutoSize = false;
    ok->SetSize(200, ok->Height);
    // The base class is named explicitly, as a plain Execute() would call this method again.
    TGui_Window::Execute();
    if (Mode == ModeCreate) {
        if (TGui_Master* master = GetMaster()) master->SetActiveNode(NameField->EditField);
        // With the proposed name selected, the first typed character replaces it.
        NameField->EditField->SelectAllText();
    }
}

TKSN_NewMapWindow* KSN_GetNewMapWindow()
{
    // Gives null when there is no main window or its window is not of this type, so callers must
    // check.
    return MainWindow ? dynamic_cast<TKSN_NewMapWindow*>(MainWindow->NewMapWindow) : nullptr;
}
