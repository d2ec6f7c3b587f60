// The view history: navigation's own undo and redo, apart from the project's
// undo list, plus the held views ("Copy All" / "Paste All") and the view
// clipboard ("Copy Current" / "Paste Current").
//
// Before a view changes, the viewport's state is recorded as a preset on the
// undo stack. Undo and redo move presets between the two stacks and put the
// recorded views back; presets made in one painted frame (the application's
// frame counter) form one step, so a "Paste All" comes back as one. The top
// of a stack is its element 0. Each stack keeps at most KSN_NavStackLimit
// presets; past that its oldest step falls off the bottom, all its presets
// at once.
//
// Only a navigation press empties the redo stack (TKSN_Navigator::OnMouse);
// the other recordings keep it. A preset whose viewport cannot be found stops
// the step and empties both stacks, since the history no longer describes
// the views. The held views and the clipboard are plain records that outlive
// a project change; both stacks are emptied when a project goes or comes.
//
// Main thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

class TKSN_Viewport;

// The state of one viewport at one moment.
struct TKSN_ViewportPreset {
    int32_t Frame = 0;            // the application's frame counter when recorded
    float LookAt[3] = {};
    float Rotation[16] = {};      // world-to-view rotation, OpenGL element order
    float Zoom = 1.0f;
    uint32_t ViewportID = 0;      // 0: none
    bool AutoView = false;
    // What a view that follows another one follows: its fixed angle to the
    // main view and the viewport it copies (-1: none). Without them a view
    // put back as following would follow whatever was chosen since.
    float DefaultRotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int32_t CopyViewportIndex = -1;
};

using TKSN_ViewportPresetStack = std::deque<std::unique_ptr<TKSN_ViewportPreset>>;

constexpr size_t KSN_NavStackLimit = 100;

extern TKSN_ViewportPresetStack NavUndoStack;
extern TKSN_ViewportPresetStack NavRedoStack;
// The held views, one per application viewport slot 0..3.
extern TKSN_ViewportPreset HeldViewports[4];
extern bool ViewportsHeld;
extern TKSN_ViewportPreset ViewportClipboard;
extern bool ViewportCopied;

// The viewport's state now, as a preset of this frame.
TKSN_ViewportPreset KSN_CaptureViewportPreset(TKSN_Viewport* viewport);
// Look-at (clipped to the project's world), rotation, zoom, auto view and
// what an automatic view follows; the viewport's navigation lock refuses the
// first three.
void KSN_ApplyViewportPreset(TKSN_Viewport* viewport, const TKSN_ViewportPreset& preset);

// Records the viewport's state on top of the stack; nothing for null.
void NavSetupUndoForStack(TKSN_Viewport* viewport, TKSN_ViewportPresetStack& stack);
// NavSetupUndoForStack(viewport, NavUndoStack); the redo stack stays.
void NavSetupUndo(TKSN_Viewport* viewport);
// The top preset, taken off the stack, or null when it is empty.
std::unique_ptr<TKSN_ViewportPreset> NavPopUndoNodeForStack(TKSN_ViewportPresetStack& stack);
// The top preset, left in place, or null.
TKSN_ViewportPreset* NavPeekUndoNode();
TKSN_ViewportPreset* NavPeekRedoNode();
void NavCleanStack(TKSN_ViewportPresetStack& stack);
void NavCleanStacks();
