// Kept out of the headers: Xlib's macros (None, Bool, Status...) would clash
// with the names of the sources that include them.
#include "KsnTestXWindow.h"

#include <X11/Xlib.h>

bool KsnXWindowSize(unsigned long window, int& width, int& height)
{
    // A connection of its own, kept for the program's run: the toolkit's is
    // not at hand here, and any connection sees the server's windows.
    static Display* const display = XOpenDisplay(nullptr);
    if (!display || !window) return false;
    Window root;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    // A round trip: the size the server has applied, not the one requested.
    if (!XGetGeometry(display, Window(window), &root, &x, &y, &w, &h, &border, &depth)) return false;
    width = int(w);
    height = int(h);
    return true;
}
