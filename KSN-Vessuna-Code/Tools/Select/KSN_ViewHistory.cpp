// The view history and the navigators' view commands (see KSN_ViewHistory.h).
#include "KSN_ViewHistory.h"

#include <algorithm>

#include "KSN_Application.h"
#include "KSN_Navigator.h"
#include "KSN_Project.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"

// Records viewport states and puts them back for the navigation undo, redo, copy and paste
// commands. NavigatorCommandsCB receives the commands: a paste records the present state with
// NavSetupUndo and then applies a held preset, while undo and redo share Step with the two stacks
// swapped. States are read by KSN_CaptureViewportPreset and written by KSN_ApplyViewportPreset, so
// a new preset field has to be handled in both. Recording must come before the change, and
// automatic views are processed before the viewports are refreshed.
TKSN_ViewportPresetStack NavUndoStack;
TKSN_ViewportPresetStack NavRedoStack;
TKSN_ViewportPreset HeldViewports[4];
bool ViewportsHeld = false;
TKSN_ViewportPreset ViewportClipboard;
bool ViewportCopied = false;

namespace {

constexpr int CommandFlashCurrentViewport = 276;
constexpr int CommandFlashAllViewports = 277;

enum : int32_t {
    CommandCopyAll = 536257,
    CommandPasteAll = 536258,
    CommandCopyCurrent = 536259,
    CommandPasteCurrent = 536260,
    CommandUndoNavigation = 536261,
    CommandRedoNavigation = 536262,
};

TKSN_Viewport* CurrentViewport() { return Project ? Project->GetCurrentViewport() : nullptr; }

TKSN_Viewport* ViewportOf(const TKSN_ViewportPreset& preset)
{
    if (preset.ViewportID == 0) return nullptr;
    // The cast also gives null when the ID belongs to something other than a viewport, which Step
    // treats like a missing one.
    return dynamic_cast<TKSN_Viewport*>(__GetThingyFromID(preset.ViewportID));
}

void RefreshAllViewports()
{
    if (Project) Project->OnAllViewportsChanged();
}

// Undo and redo: the top preset of `from` goes back onto its viewport and the
// viewport's present state onto `to`; the following presets of the same
// frame follow. A preset without its viewport ends the walk and empties both
// stacks.
void Step(TKSN_ViewportPresetStack& from, TKSN_ViewportPresetStack& to, int text)
{
    std::unique_ptr<TKSN_ViewportPreset> preset = NavPopUndoNodeForStack(from);
    while (preset) {
        TKSN_Viewport* viewport = ViewportOf(*preset);
        if (!viewport) {
            NavCleanStacks();
            break;
        }
        // Must run before the preset is applied, or the state being left is lost. It is stamped
        // with the present frame, not the old one: undoing a four-view paste in frame 620 pushes
        // four presets marked 620, so redo takes them as one step again.
        NavSetupUndoForStack(viewport, to);
        KSN_ApplyViewportPreset(viewport, *preset);
        // Copied out because the reset on the next line frees the preset, and the one below it on
        // the stack is still to be compared.
        const int32_t frame = preset->Frame;
        preset.reset();
        if (!from.empty() && from.front()->Frame == frame) preset = NavPopUndoNodeForStack(from);
    }
    OS.PrintMessageNoRepeat("%s", Lang.GetText(text));
    // A view that follows the main one was not recorded: it must follow the
    // main view put back, not keep the one just left.
    if (Project) Project->ProcessAutoViewports();
    RefreshAllViewports();
}

} // namespace

// [SECTION] Presets

TKSN_ViewportPreset KSN_CaptureViewportPreset(TKSN_Viewport* viewport)
{
    TKSN_ViewportPreset preset;
    // Step groups presets by this number, so recordings made in the same frame are undone
    // together.
    preset.Frame = App ? App->frameCounter : 0;
    preset.ViewportID = viewport->GetID();
    preset.Zoom = viewport->GetZoom();
    preset.AutoView = viewport->GetAutoView();
    viewport->GetLookAt(preset.LookAt);
    std::copy(viewport->RotationMatrix, viewport->RotationMatrix + 16, preset.Rotation);
    std::copy(viewport->DefaultRotationMatrix, viewport->DefaultRotationMatrix + 16, preset.DefaultRotation);
    preset.CopyViewportIndex = viewport->CopyViewportIndex;
    return preset;
}

void KSN_ApplyViewportPreset(TKSN_Viewport* viewport, const TKSN_ViewportPreset& preset)
{
    // Without a project there is no world to clip the look-at point to.
    if (Project)
        viewport->SetLookAt(preset.LookAt, Project->WorldCentre, Project->WorldSize, true);
    else
        viewport->SetLookAt(preset.LookAt, nullptr, 0.0f, false);
    viewport->SetRotationMatrix(preset.Rotation);
    viewport->SetZoom(preset.Zoom);
    viewport->SetAutoView(preset.AutoView);
    std::copy(preset.DefaultRotation, preset.DefaultRotation + 16, viewport->DefaultRotationMatrix);
    viewport->CopyViewportIndex = preset.CopyViewportIndex;
}

// [SECTION] Stacks

void NavSetupUndoForStack(TKSN_Viewport* viewport, TKSN_ViewportPresetStack& stack)
{
    if (!viewport) return;
    stack.push_front(std::make_unique<TKSN_ViewportPreset>(KSN_CaptureViewportPreset(viewport)));
    // A 101st preset starts the trim: if the bottom four share one frame, all four go and 97
    // remain. The size test in the loop keeps the preset just pushed even when the whole stack has
    // the same frame.
    if (stack.size() <= KSN_NavStackLimit) return;
    // The oldest step goes whole: the rest of a "Paste All" left at the
    // bottom would bring back some of the viewports and not the others.
    const int32_t oldest = stack.back()->Frame;
    while (stack.size() > 1 && stack.back()->Frame == oldest) stack.pop_back();
}

void NavSetupUndo(TKSN_Viewport* viewport) { NavSetupUndoForStack(viewport, NavUndoStack); }

std::unique_ptr<TKSN_ViewportPreset> NavPopUndoNodeForStack(TKSN_ViewportPresetStack& stack)
{
    if (stack.empty()) return nullptr;
    // The move leaves a null pointer in the front slot, so pop_front destroys nothing and the
    // caller owns the preset.
    std::unique_ptr<TKSN_ViewportPreset> top = std::move(stack.front());
    stack.pop_front();
    return top;
}

// The stack keeps ownership: the pointer is good only until that preset is popped, trimmed or
// cleared.
TKSN_ViewportPreset* NavPeekUndoNode() { return NavUndoStack.empty() ? nullptr : NavUndoStack.front().get(); }
TKSN_ViewportPreset* NavPeekRedoNode() { return NavRedoStack.empty() ? nullptr : NavRedoStack.front().get(); }

void NavCleanStack(TKSN_ViewportPresetStack& stack) { stack.clear(); }

void NavCleanStacks()
{
    NavCleanStack(NavUndoStack);
    NavCleanStack(NavRedoStack);
}

// [SECTION] Commands

bool TKSN_Navigator::NavigatorCommandsCB(TQOREvent* event)
{
    if (!event) return false;
    switch (event->GetCommand()) {
    case CommandCopyAll:
        if (!App) return false;
        for (int i = 0; i < 4; ++i)
            if (App->viewports[i]) HeldViewports[i] = KSN_CaptureViewportPreset(App->viewports[i]);
        ViewportsHeld = true;
        QOREvents_PushEvent(CommandFlashAllViewports);
        return true;
    case CommandPasteAll:
        if (ViewportsHeld && App)
            for (int i = 0; i < 4; ++i) {
                TKSN_Viewport* viewport = App->viewports[i];
                if (!viewport) continue;
                // The viewports are recorded within one command, so their presets share a frame
                // and one undo brings them all back.
                NavSetupUndo(viewport);
                // Held presets are matched by slot number; undo instead finds its viewport by the
                // recorded ID.
                KSN_ApplyViewportPreset(viewport, HeldViewports[i]);
            }
        if (Project) Project->ProcessAutoViewports();
        RefreshAllViewports();
        QOREvents_PushEvent(CommandFlashAllViewports);
        return true;
    case CommandCopyCurrent: {
        TKSN_Viewport* viewport = CurrentViewport();
        if (!viewport) return false;
        ViewportClipboard = KSN_CaptureViewportPreset(viewport);
        ViewportCopied = true;
        QOREvents_PushEvent(CommandFlashCurrentViewport);
        return true;
    }
    case CommandPasteCurrent: {
        TKSN_Viewport* viewport = CurrentViewport();
        // A current viewport exists only with a project, so passing this test also makes the
        // unguarded use of Project below valid.
        if (!ViewportCopied || !viewport) return false;
        NavSetupUndo(viewport);
        // The clipboard goes to whichever viewport is current now, which need not be the one it
        // was copied from.
        KSN_ApplyViewportPreset(viewport, ViewportClipboard);
        QOREvents_PushEvent(CommandFlashCurrentViewport);
        Project->ProcessAutoViewports();
        RefreshAllViewports();
        return true;
    }
    case CommandUndoNavigation: Step(NavUndoStack, NavRedoStack, 608); return true;
    case CommandRedoNavigation: Step(NavRedoStack, NavUndoStack, 609); return true;
    // Commands not handled here return true as well; false comes from a null event, or from a copy
    // or single paste that lacks what it needs.
    default: return true;
    }
}
