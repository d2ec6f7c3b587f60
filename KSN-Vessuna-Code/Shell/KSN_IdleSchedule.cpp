#include "KSN_IdleSchedule.h"

#include <algorithm>

#include "GuiMaster.h"
#include "GuiMenu.h"
#include "KSN_Application.h"

namespace {

// The earliest of the moments offered, in seconds from now.
class TEarliest {
public:
    void At(double seconds)
    {
        seconds = std::max(seconds, KSN_IDLE_LEAST_WAIT);
        if (Seconds < 0 || seconds < Seconds) Seconds = seconds;
    }
    double Seconds = -1.0;
};

// A menu taller than its window scrolls in idle time while the pointer rests near its edge.
bool AScrollingMenuIsOpen(TGui_Master& master)
{
    for (TGui_Node* n = master.FirstChild; n; n = n->Next)
        if (auto* menu = dynamic_cast<TGui_Menu*>(n); menu && menu->Shown && menu->ContentHeight > menu->Height)
            return true;
    return false;
}

} // namespace

double KSN_SecondsToNextIdleWork(TGui_Master* master, const TKSN_IdleWaits& project)
{
    TEarliest due;
    if (App) {
        if (App->splashTimer.IsTiming())
            due.At(KSN_SPLASH_SECONDS - App->splashTimer.Read() + KSN_IDLE_LATENESS);
        // A stopped reminder timer (window hidden, reminder just given) waits for input to continue.
        if (App->saveReminderInterval > 1e-5f && App->saveReminderTimer.IsTiming())
            due.At(double(App->saveReminderInterval) - App->saveReminderTimer.Read() + KSN_IDLE_LATENESS);
    }
    if (project.ViewSettling) due.At(KSN_IDLE_SETTLE_STEP);
    if (project.PaintMemoryHeld) due.At(KSN_IDLE_PAINT_MEMORY_STEP);
    if (project.ExchangePolled) due.At(KSN_IDLE_EXCHANGE_POLL);
    if (master) {
        if (master->FlashDeadline > 1)
            due.At(double(master->FlashDeadline) - master->Clock.Read() + KSN_IDLE_LATENESS);
        if (AScrollingMenuIsOpen(*master)) due.At(KSN_IDLE_MENU_SCROLL_STEP);
    }
    return due.Seconds;
}
