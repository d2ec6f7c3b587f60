// When the main window's idle work is next due: each timer that idle work
// waits for, on both sides of its moment, and the earliest of several.
#include "KSN_ShellTestSupport.h"

#include "GuiMaster.h"
#include "GuiMenu.h"
#include "KSN_IdleSchedule.h"

#include <memory>

namespace {

// A running timer that reads `seconds` now.
void Reading(TQORTimer& timer, double seconds)
{
    // Start comes first because it sets StartTime. Moving that back by 0.7 makes the timer read
    // 0.7 at once, without sleeping, and the reading goes on growing from there.
    timer.Start();
    timer.StartTime -= seconds;
}

class IdleScheduleTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        App = new TKSN_Application("Kestrune");
        // Both timers are stopped so that a test sees only the waits it sets up itself.
        App->splashTimer.Stop();
        App->saveReminderTimer.Stop();
    }
};

TEST_F(IdleScheduleTest, TheApplicationsTimersAreWokenForAtTheirMoment)
{
    // The lateness is added to a wait that still lies ahead, but not to the least wait given for a
    // moment already past.
    constexpr double late = KSN_IDLE_LATENESS;
    struct Case {
        const char* name;
        double splash;              // reading; negative: stopped
        double reminder, interval;  // reading (negative: stopped) and interval
        double expected;            // negative: nothing waited for
    };
    // The splash is due after one second, so a reading of 0.7 leaves 0.3. The reminder is due
    // after its interval: 100 of 300 leaves 200. With both running the smaller rest wins: a splash
    // at 0.1 leaves 0.9, a reminder at 299.5 leaves 0.5, so the reminder decides.
    const Case cases[] = {
        {"nothing runs", -1, -1, 300, -1},
        {"splash just shown", 0.0, -1, 300, 1.0 + late},
        {"splash most of the way", 0.7, -1, 300, 0.3 + late},
        {"splash past its second", 1.5, -1, 300, KSN_IDLE_LEAST_WAIT},
        {"reminder running", -1, 100, 300, 200 + late},
        {"reminder due", -1, 301, 300, KSN_IDLE_LEAST_WAIT},
        {"reminder switched off", -1, 100, 0, -1},
        {"reminder interval at the off limit", -1, 0, 1e-5f, -1},
        {"reminder stopped", -1, -1, 300, -1},
        {"both: the splash first", 0.5, 100, 300, 0.5 + late},
        {"both: the reminder first", 0.1, 299.5, 300, 0.5 + late},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The application is shared by all cases, so timers started by the previous case are
        // stopped first.
        App->splashTimer.Stop();
        App->saveReminderTimer.Stop();
        if (c.splash >= 0) Reading(App->splashTimer, c.splash);
        if (c.reminder >= 0) Reading(App->saveReminderTimer, c.reminder);
        App->saveReminderInterval = float(c.interval);
        // Without a master and with no project waits, only the application's timers can give a
        // result.
        const double due = KSN_SecondsToNextIdleWork(nullptr, {});
        if (c.expected < 0)
            EXPECT_LT(due, 0);
        else
            EXPECT_NEAR(due, c.expected, 0.02);
    }
}

TEST_F(IdleScheduleTest, TheProjectsWaitsAndTheMastersFlashAndMenus)
{
    TKSN_IdleWaits settling;
    settling.ViewSettling = true;
    EXPECT_DOUBLE_EQ(KSN_SecondsToNextIdleWork(nullptr, settling), KSN_IDLE_SETTLE_STEP);
    TKSN_IdleWaits memory;
    memory.PaintMemoryHeld = true;
    EXPECT_DOUBLE_EQ(KSN_SecondsToNextIdleWork(nullptr, memory), KSN_IDLE_PAINT_MEMORY_STEP);
    TKSN_IdleWaits exchange;
    exchange.ExchangePolled = true;
    EXPECT_DOUBLE_EQ(KSN_SecondsToNextIdleWork(nullptr, exchange), KSN_IDLE_EXCHANGE_POLL);
    // With all three waits set, the shortest step decides, and that is the one for settling.
    TKSN_IdleWaits all{true, true, true};
    EXPECT_DOUBLE_EQ(KSN_SecondsToNextIdleWork(nullptr, all), KSN_IDLE_SETTLE_STEP);

    auto master = std::make_unique<TGui_Master>();
    master->Clock.Start();
    // The clock reads 10, so a flash deadline of 10.4 leaves 0.4 seconds. A deadline of zero
    // counts as no flash.
    master->Clock.StartTime -= 10.0;
    EXPECT_LT(KSN_SecondsToNextIdleWork(master.get(), {}), 0) << "no flash, no menu";
    master->FlashDeadline = 10.4f;
    EXPECT_NEAR(KSN_SecondsToNextIdleWork(master.get(), {}), 0.4 + KSN_IDLE_LATENESS, 0.02);
    master->FlashDeadline = 0.0f;

    // A menu scrolls in idle time only when its items are taller than it is.
    auto* menu = new TGui_Menu(master.get());
    // Equal heights mark the edge: content of 100 in a menu of 100 needs no scrolling, while 101
    // does. Hiding the menu ends the wait even though its content is still too tall.
    menu->Height = 100;
    menu->ContentHeight = 100;
    menu->Shown = true;
    EXPECT_LT(KSN_SecondsToNextIdleWork(master.get(), {}), 0);
    menu->ContentHeight = 101;
    EXPECT_DOUBLE_EQ(KSN_SecondsToNextIdleWork(master.get(), {}), KSN_IDLE_MENU_SCROLL_STEP);
    menu->Shown = false;
    EXPECT_LT(KSN_SecondsToNextIdleWork(master.get(), {}), 0);
}

} // namespace
