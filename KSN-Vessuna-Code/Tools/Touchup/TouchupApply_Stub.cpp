// TODO(stub): stands for the apply step of a touch-up stroke (flagging the
// polygons under the stroke, preparing every paint-enabled map and painting
// it polygon by polygon on paint threads). Until it exists, ApplyPaint only
// counts its calls, and the maps a stroke affects are neither gathered nor
// kept in use.
#include "KSN_TouchupBrush.h"

#include "OS.h"

namespace {
int ApplyPaintCalls = 0;
} // namespace

void TKSN_TouchupBrush::ApplyPaint(TKSN_Mesh*, TKSN_Viewport*)
{
    ++ApplyPaintCalls;
    OS.DebugMessage("ApplyPaint stand-in: call %d%s", ApplyPaintCalls, HighResStampPass ? " (high resolution)" : "");
}

void TKSN_TouchupBrush::GetAllMapsAffectedByBrushStroke() {}

void TKSN_TouchupBrush::ResetTimerForAllMapsAffectedByBrushStroke() {}
