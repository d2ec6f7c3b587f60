// TKSN_ProjectionBrush: a colour brush for retouching the model in an outside
// 2D paint program. "Take Snapshot" renders the current viewport (at a
// multiple of its size) into an image file with the viewport's camera in a
// text file beside it (<image>.info); "Reload Snapshot" loads the edited
// image back as the texture brush and restores the camera, so the user
// paints the changes onto the model in that view.
//
// Invariants: a snapshot whose image cannot be written leaves no .info; a
// reload whose image cannot be read changes nothing (brush image, corners
// and camera stay).
//
// Main thread only; the snapshot waits for its render thread.

// KSN_Tool.h ends by including the tool kinds, which stand on this header; so
// the tool base comes first and the guard follows it (no #pragma once here).
#include "KSN_Tool.h"

#ifndef KSN_PROJECTIONBRUSH_H
#define KSN_PROJECTIONBRUSH_H

#include <filesystem>

#include "KSN_TouchupBrush.h"

// The snapshot's file pair: the chosen name with the extension ".PNG", and
// the image's full name followed by ".info".
std::filesystem::path KSN_SnapshotImagePath(const std::filesystem::path& chosen);
std::filesystem::path KSN_SnapshotInfoPath(const std::filesystem::path& image);

// Renders viewport at ProjectionMultiplier times its size and writes the
// pair; false (with an error naming the file) when the image cannot be
// written, and then no .info is written.
bool KSN_TakeProjectionSnapshot(TKSN_Viewport* viewport, const std::filesystem::path& image);
// Loads image as the texture brush (transparent corners) and the camera from
// its .info when there is one; false (with an error naming the file, and
// nothing changed) when the image cannot be read.
bool KSN_ReloadProjectionSnapshot(TKSN_Viewport* viewport, const std::filesystem::path& image);

class TKSN_ProjectionBrush : public virtual TKSN_ColorBrush {
public:
    TKSN_ProjectionBrush();
    void UpdateParameters() override;
    // The buttons' callback: command 0 takes a snapshot, 1 reloads one.
    static bool CommandCB(TQOREvent* event);
};

#endif // KSN_PROJECTIONBRUSH_H
