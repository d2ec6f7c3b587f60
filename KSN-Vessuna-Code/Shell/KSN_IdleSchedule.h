// When the main window's idle work is next due.
//
// The window toolkit sends idle events only after something happened (input,
// a paint, a timer), so a program at rest sleeps. Idle work that waits for a
// moment in time (the splash window's second, the save reminder, the settling
// of a view that stopped moving, the end of a button's flash, the poll of the
// exchange files of an outside application) asks the window layer to be
// woken then (QORglutIdleAgainIn) instead of being polled.
//
// Invariant: the answer is never later than the earliest of those moments,
// and each moment is reported a little late, so that the test that the idle
// work makes (a reading above its limit) is true when it runs.
#pragma once

class TGui_Master;

// What the project's idle work waits for (the project lies above this layer,
// so its owner fills this in).
struct TKSN_IdleWaits {
    bool ViewSettling = false;      // a view that stopped moving, or a flash of the viewports, settles
    bool PaintMemoryHeld = false;   // painting memory waits to be given back after a pause
    bool ExchangePolled = false;    // an outside application's exchange files are polled
};

// Seconds from now until the idle work that `master` (may be null), the
// application object and the project wait for is due; negative: nothing is
// waited for. Never below KSN_IDLE_LEAST_WAIT.
double KSN_SecondsToNextIdleWork(TGui_Master* master, const TKSN_IdleWaits& project);

// Reading of the splash timer at which the splash window closes (seconds).
constexpr double KSN_SPLASH_SECONDS = 1.0;
// How late each due moment is reported (seconds): the idle work tests for a
// reading above its limit, and the master runs its own idle pass at most every 20 ms.
constexpr double KSN_IDLE_LATENESS = 0.025;
// The least wait (seconds), so that a moment already past never spins the loop.
constexpr double KSN_IDLE_LEAST_WAIT = 0.005;
// While the view settles or a flash of the viewports fades: the project's own
// timers decide, checked this often (seconds).
constexpr double KSN_IDLE_SETTLE_STEP = 0.1;
// The painting memory is given back after a pause of many seconds; checked this often.
constexpr double KSN_IDLE_PAINT_MEMORY_STEP = 1.0;
// An outside application signals through files; they are looked at this often.
constexpr double KSN_IDLE_EXCHANGE_POLL = 1.0;
// An open menu that scrolls while the pointer rests near its edge.
constexpr double KSN_IDLE_MENU_SCROLL_STEP = 0.05;
