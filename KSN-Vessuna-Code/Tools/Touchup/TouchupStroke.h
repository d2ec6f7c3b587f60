// The touch-up stroke: the mouse sampler and the state a stroke keeps
// between its press, its drags and its release (the brush's own operations
// are members of TKSN_TouchupBrush, defined in TouchupStroke.cpp).
//
// The mouse sampler follows the pointer on a thread of its own from a press
// to the release, far more often than motion events arrive, and stores every
// changed position in order; the drag events drain the samples into the
// brush's point list. It is made at the first press of a brush that uses it
// and kept for the run; its thread is joined at every release and at exit.
//
// Threads: the sampler's Points, LastX and LastY are touched only inside the
// workhorse's critical section; everything else here is the main thread's.
#pragma once

#include <atomic>
#include <cstdint>

#include "QORNewStaticList.h"
#include "QORThreads.h"
#include "QORTimer.h"

// One pointer sample: window pixels minus the viewport's corner (y downward).
struct TKSN_MousePoint {
    int32_t X = 0, Y = 0;
};

class TKSN_MousePointWorkhorse : public TKSN_Workhorse {
public:
    TKSN_MousePointWorkhorse() = default;
    ~TKSN_MousePointWorkhorse() override;

    // Thread entry (argument: the workhorse): runs MainLoop.
    static void* ThreadFunc(void* workhorse);
    // Samples until the cancel has been seen (one sample is taken after it).
    void MainLoop();

    int32_t LastX = -1000000, LastY = -1000000;
    TQORNewStaticList<TKSN_MousePoint> Points{1};   // samples the main thread has not taken yet
    int32_t OriginX = 0, OriginY = 0;               // window position of the viewport's corner
};

// Reads the pointer in window pixels (origin top left). The default asks the
// window layer (QORglutGetMousePos_WindowCoords); tests replace it. Called
// on the sampler's thread.
using TKSN_ReadPointerFunc = void (*)(int& x, int& y);
extern std::atomic<TKSN_ReadPointerFunc> KSN_MousePointReader;

// [SECTION] Globals of the touch-up stroke
extern TKSN_MousePointWorkhorse* MousePointWorkhorse;   // null until the first press that samples
extern bool CloneRefPointSet;
extern bool CloneOffsetDetermined;
extern float CloneReferenceU, CloneReferenceV;         // normalised viewport coordinates
extern bool LastIsAltHeld;                              // Alt alone at the previous idle call
extern bool FullRedrawRequiredAfterPainting;
extern TQORTimer TimeSinceLastGotDataFromOverlayWorkhorse;

// Cancels the sampler's thread and waits for it (when there is one).
void CleanupMousePointWorkhorse();
