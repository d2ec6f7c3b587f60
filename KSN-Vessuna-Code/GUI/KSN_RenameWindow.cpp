/*
 * Asks for an object's new name and turns the answer into a rename and a queued command event.
 * Execute stores the request and fills the field; clicks and the Enter key then arrive in static
 * callbacks, which find the window through the event's owner and hand over to Accept or Cancel.
 * Both act only while the window is shown, so a second answer to the same opening does nothing.
 * The progress window at the end only lays out a gauge running from 0 to 1.
 */
#include "KSN_RenameWindow.h"

#include "GuiButton.h"
#include "GuiEditField.h"
#include "GuiGauge.h"
#include "GuiMaster.h"
#include "KSN_Thingy.h"
#include "KestruneEvents.h"
#include "OS.h"
#include "QORLanguage.h"
#include "QORString.h"

#include <cctype>
#include <vector>

namespace {

constexpr unsigned char KeyEnterCode = 13;

TKSN_RenameWindow* FindWindow(TQOREvent* event)
{
    // Looked up by ID, so an event that outlives its window yields null instead of a stale
    // pointer.
    return event ? dynamic_cast<TKSN_RenameWindow*>(__GetThingyFromID(event->GetOwnerID())) : nullptr;
}

TQOREvent* WindowEvent(TQOREventFunction callback, TKSN_RenameWindow* window)
{
    auto* event = new TQOREvent(callback, 0, -1);
    event->SetOwner(window);
    return event;
}

bool IsBlank(const char* text)
{
    // The cast matters: isspace is undefined for negative values, which bytes above 127 become
    // where char is signed. Empty text counts as blank.
    for (const char* c = text; *c; ++c)
        if (!std::isspace(static_cast<unsigned char>(*c))) return false;
    return true;
}

} // namespace

TKSN_RenameWindow::TKSN_RenameWindow(TGui_Node* parent) : TKSN_SubWindow(parent)
{
    MakeNonResizeable();
    SetSize(230, 80);
    const int left = MarginX, top = MarginY;
    NameField = AddEditText(Lang.GetText(455), 0);
    NameField->SetPosition(left, top + 10);
    NameField->SetSize(220, NameField->Height);
    NameField->EditField->KeyEvent = WindowEvent(OnKeyPressedCB, this);

    OkButton = AddButton(Lang.GetText(180), left, top + 36, nullptr);
    OkButton->ClickEvent = WindowEvent(OkClickedCB, this);
    OkButton->SetSize(100, OkButton->Height);
    OkButton->HotKey = char(KeyEnterCode);

    CancelButton = AddButton(Lang.GetText(181), left + 120, top + 36, nullptr);
    CancelButton->ClickEvent = WindowEvent(CancelClickedCB, this);
    CancelButton->SetSize(100, CancelButton->Height);

    SetName(Lang.GetText(563), true);
    Hide();
}

TKSN_Thingy* TKSN_RenameWindow::GetThingy() const
{
    return ThingyID ? dynamic_cast<TKSN_Thingy*>(__GetThingyFromID(ThingyID)) : nullptr;
}

void TKSN_RenameWindow::Execute(TKSN_Thingy* thingy, const char* oldName, int okCommand, int cancelCommand,
                                TKSN_NameCheck nameCheck, const char* title, const char* label,
                                TQOREventFunction okCallback, TQOREventFunction cancelCallback)
{
    NameCheck = nameCheck;
    OkCommand = okCommand;
    CancelCommand = cancelCommand;
    OkCallback = okCallback;
    CancelCallback = cancelCallback;
    // Cleared before the null test, so a call without an object cannot leave the previous one open
    // to renaming.
    ThingyID = 0;
    if (!thingy) {
        Hide();
        return;
    }
    // The window keeps just the ID, so the object has to be registered before a later lookup
    // relies on it.
    if (!thingy->IsRegisteredForLookup()) thingy->RegisterForLookup();
    ThingyID = thingy->GetID();
    OldName.assign(oldName ? oldName : "");
    if (OldName.size() > 255) OldName.resize(255);

    // The field starts with the object's present name; oldName serves only for the comparison in
    // Accept.
    NameField->EditField->SetText(thingy->GetName());
    SetName(title ? title : Lang.GetText(563), true);
    NameField->SetName(label ? label : Lang.GetText(455), true);
    TGui_Window::Execute();
    FocusName();
}

// The name field takes the keys, its text selected so that typing replaces it.
void TKSN_RenameWindow::FocusName()
{
    TGui_EditField* field = NameField->EditField;
    if (TGui_Master* master = GetMaster()) master->SetActiveNode(field);
    field->SelectAllText();
    // Puts the cursor behind the last byte: 4 for "Cube".
    field->Cursor = int32_t(std::string(field->GetText()).size());
}

void TKSN_RenameWindow::Accept()
{
    // Enter reaches both the OK button's hot key and the field's key event:
    // only the first answer while the window is open counts.
    if (!Shown) return;
    TKSN_Thingy* thingy = GetThingy();
    if (!thingy) {
        Hide();
        return;
    }
    const std::string typed = NameField->EditField->GetText() ? NameField->EditField->GetText() : "";
    // A refused name leaves the window for another try; Enter took the focus
    // from the field, and without it the next try's keys would go nowhere.
    if (IsBlank(typed.c_str())) {
        OS.Message("%s", "Please enter a name.");
        FocusName();
        return;
    }
    if (NameCheck) {
        // Zero-filled, so a check that refuses without writing a text leaves message[0] at 0 and
        // the standard message appears.
        std::vector<char> message(MessageBufferSize, '\0');
        // A refused name still passes if it compares equal to OldName, so a check that counts the
        // object's own name as taken does not block keeping it.
        if (!NameCheck(typed.c_str(), thingy, message.data()) && QORstrcmpi(typed.c_str(), OldName.c_str()) != 0) {
            message[MessageBufferSize - 1] = '\0';
            if (message[0])
                OS.Message("%s", message.data());
            else
                OS.Message(Lang.GetText(1215), typed.c_str());
            FocusName();
            return;
        }
    }
    // The "%s" keeps a percent sign in the typed name from being read as a format.
    thingy->SetName("%s", typed.c_str());
    // The rename comes first, so the follow-up finds the new name in place. A command below 1
    // queues nothing.
    if (OkCommand >= 1) {
        auto* followUp = new TQOREvent(OkCallback ? OkCallback : KestruneEvents_CommandCB, thingy->GetID(), OkCommand);
        QOREvents_PushEvent(followUp);
    }
    Hide();
}

void TKSN_RenameWindow::Cancel()
{
    if (!Shown) return;
    // Hiding leaves ThingyID as it is, so the object can still be looked up for the cancel
    // command.
    Hide();
    TKSN_Thingy* thingy = GetThingy();
    if (thingy && CancelCommand >= 1)
        QOREvents_PushEvent(
            new TQOREvent(CancelCallback ? CancelCallback : KestruneEvents_CommandCB, thingy->GetID(), CancelCommand));
}

void TKSN_RenameWindow::Hide()
{
    // The flag is read and cleared before Cancel runs, because Cancel calls Hide again while the
    // window is still shown. Left set, it would send the two calling each other without end;
    // cleared, the second pass reaches the base class and closes the window.
    const bool closeBox = ClosedByCloseButton && Shown;
    ClosedByCloseButton = false;
    if (closeBox)
        Cancel();   // hides through here again, as a plain hide
    else
        TKSN_SubWindow::Hide();
}

bool TKSN_RenameWindow::OkClickedCB(TQOREvent* event)
{
    if (TKSN_RenameWindow* window = FindWindow(event)) window->Accept();
    return true;
}

bool TKSN_RenameWindow::CancelClickedCB(TQOREvent* event)
{
    if (TKSN_RenameWindow* window = FindWindow(event)) window->Cancel();
    return true;
}

bool TKSN_RenameWindow::OnKeyPressedCB(TQOREvent* event)
{
    // The key event has the same owner as the button's click event, so it can be passed on
    // unchanged.
    if (event && event->intParameters[0] == KeyEnterCode) return OkClickedCB(event);
    return true;
}

TKSN_ProgressWindow::TKSN_ProgressWindow(TGui_Node* parent) : TKSN_SubWindow(parent)
{
    MakeNonResizeable();
    SetSize(300, 50);
    MarginX = MarginY = 10;
    Gauge = AddGauge(nullptr, nullptr, 0.0f, 1.0f);
    // At a window width of 300 the gauge is 280 wide and starts at x = 10, which leaves equal
    // margins on both sides.
    Gauge->SetSize(Width - 20, Gauge->Height);
    Gauge->SetPosition((Width - Gauge->Width) / 2, (Height - Gauge->Height) / 2);
    SetName(Lang.GetText(552), true);
    Hide();
}
