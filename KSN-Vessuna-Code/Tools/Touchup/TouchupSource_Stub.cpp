// TODO(stub): stands for the source-image step of a touch-up stroke (the
// source images, the overlay colour, the worker's step callbacks that blend
// colour along the stroke, and the touch-up renderer). Until it exists the
// overlay is the drawn path's or the shape's alone, and the step callbacks
// and the renderer wait do nothing.
#include "KSN_TouchupBrush.h"
#include "OverlayWorkhorse.h"

void OnOverlayBrushStepForSmudgeFunc(TOverlay_Workhorse*, float, float, float, float) {}
void OnOverlayBrushStepForBrushImageFunc(TOverlay_Workhorse*, float, float, float, float) {}
void WaitForTouchupRendererToComplete() {}

void TKSN_TouchupBrush::ProcessOverlay(TKSN_Viewport* viewport, bool motion)
{
    if (IsGeometric)
        ProcessOverlayGeometric(viewport);
    else
        ProcessOverlayForDrawnPath(viewport, motion);
}
