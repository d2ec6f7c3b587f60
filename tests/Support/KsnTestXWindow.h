// The size of an X window as the X server has it.
#pragma once

// False without a display or for window 0.
bool KsnXWindowSize(unsigned long window, int& width, int& height);
