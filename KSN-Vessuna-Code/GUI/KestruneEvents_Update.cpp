// Interface refreshes (410-457): handlers queue these instead of touching
// widgets, so any number of changes in one pass lead to one refresh after the
// document has settled. Every member may still be null; each step skips it.
#include "KestruneEvents.h"

#include "KSN_Application.h"
#include "KSN_Gui_MainWindow.h"
#include "KSN_CR2ExportWindow.h"
#include "KSN_Gui_BrushBrowser.h"
#include "KSN_Gui_LayerWindow.h"
#include "KSN_Gui_MaterialEditor.h"
#include "KSN_Gui_Swatches.h"
#include "KSN_MainWindow_Panels.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_OptionsWindows.h"
#include "KSN_ViewportOptionsWindow.h"
#include "KSN_Project.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"

// Carries out the interface commands by switching on the event's id: most cases call update
// methods on the main window or the panels it holds, others change the tool tab, flash a widget or
// open and close windows. Tab changes go through one helper that stores the tab, then queues
// command 151 and the broad refresh 432, which comes back through the dispatcher to the same
// switch. Commands 413 to 415 instead run command 11 on the spot, because the flash that may
// follow needs its result. Windows and panels are found through main window pointers, getters or
// recorded IDs looked up at the time of use.
bool ModelerWarningMessageGiven = false;

namespace {

void ChooseToolTypeTab(int tab)
{
    // Read before SetToolTypeTab overwrites it; afterwards the test for leaving the Model tab
    // could not tell where the user came from.
    const int previous = App->GetToolTypeTab();
    App->SetToolTypeTab(tab);
    // The Model tab shows the shape without its morphs. A tab change keeps
    // the tool, and a paint brush brought back to the Paint tab finds its
    // mode unchanged (which stops there): the shape is resolved here.
    if (previous == KSN_TOOL_TAB_MODELLING && tab != KSN_TOOL_TAB_MODELLING && Project) Project->OnShapeChanged(true, true);
    // The new tab travels in the first integer parameter. The dispatcher's redraw table marks 151,
    // so running it also makes every viewport stale.
    auto* modeChange = new TQOREvent(KestruneEvents_CommandCB, 0, 151);
    modeChange->intParameters[0] = tab;
    QOREvents_PushEvent(modeChange);
    QOREvents_PushEvent(432);
}

// Runs the command through the dispatcher before returning, unlike QOREvents_PushEvent, so the
// caller's next line sees what it did.
void RunNow(int command) { QORProcessEventNow(KestruneEvents_CommandCB, 0, command); }

// An ID of 0 means none was recorded, and one that does not name a TGui_Node is ignored, so a
// stale ID costs nothing.
void FlashRecorded(uint32_t id)
{
    if (!id) return;
    if (auto* node = dynamic_cast<TGui_Node*>(__GetThingyFromID(id))) node->Flash(false);
}

// Every open material editor follows the document.
void UpdateMaterialEditors(TKSN_MainWindow* w)
{
    // Looks at the window's direct children only and passes over editors already marked for
    // deletion.
    for (TGui_Node* c = w->FirstChild; c; c = c->Next)
        if (auto* editor = dynamic_cast<TKSN_SingleMaterialEditorWindow*>(c); editor && !editor->DeletePending)
            editor->Update();
}

void UpdateObjectManager(TKSN_MainWindow* w)
{
    if (w->ObjectManagerNode) w->ObjectManagerNode->Update();
}

void UpdateMapsNode(TKSN_MainWindow* w)
{
    if (w->MapsNode) w->MapsNode->Update();
}

void UpdateBrushLibraries(TKSN_MainWindow* w)
{
    if (w->BrushImageLibraryWindow) w->BrushImageLibraryWindow->Update();
    if (w->BrushShapeLibraryWindow) w->BrushShapeLibraryWindow->Update();
}

void FlashStrongly(TGui_Node* node)
{
    if (node) node->Flash(true);
}

} // namespace

bool Kestrune_Events_UpdateInterfaceCB(TQOREvent* event)
{
    TKSN_MainWindow* w = GetMainWindow();
    if (!w || !event) return false;
    // None of 410-457 is in the dispatcher's redraw table, so the redisplay is posted here, before
    // the switch, and even a command that returns false gets it.
    KestruneEvents_PostRedisplay();
    switch (event->GetCommand()) {
    case 410:
    case 411:
    case 457: return false;
    case 412:
        if (w->MessagePanel) w->MessagePanel->Flash(false);
        return true;
    case 413: RunNow(11); return true;
    case 414:
        RunNow(11);
        // The ID is read after command 11 has returned, so a value changed by that command is the
        // one used.
        FlashRecorded(w->CullingPanelID);
        return true;
    case 415:
        RunNow(11);
        FlashRecorded(w->SymmetryPanelID);
        return true;
    case 416: ChooseToolTypeTab(event->intParameters[0]); return true;
    case 417: ChooseToolTypeTab(3); return true;
    case 418: ChooseToolTypeTab(1); return true;
    case 419:
        // Must come before the tab is stored: entering from another tab re-arms this warning,
        // while choosing tab 4 again when already on it leaves the flag as it was.
        if (App->GetToolTypeTab() != 4) App->warnedDeformingBaseVertices = false;
        if (!ModelerWarningMessageGiven) {
            ModelerWarningMessageGiven = true;
            OS.WarningMessage("%s", Lang.GetText(283));
        }
        ChooseToolTypeTab(4);
        return true;
    case 421: ChooseToolTypeTab(2); return true;
    case 422: w->UpdateMorphMenu(); return true;
    case 423: w->UpdateSelectionMenu(true, false); return true;
    case 424: w->UpdateObjectsMenu(); return true;
    case 425: w->UpdateGroupMenu(); return true;
    case 426: w->UpdateMaterialMenu(); return true;
    case 427: w->UpdateMapsMenu(); return true;
    case 428: w->UpdateLayersMenu(); return true;
    case 429: w->SetupViewportMenu(); return true;
    case 430: w->UpdateModeButtons(); return true;
    case 431: w->UpdateTool(); return true;
    // The broadest refresh. 433 is the narrower one: it leaves out the main menu, the object
    // manager, the brush libraries and the material editors.
    case 432:
        w->UpdateMainMenu();
        UpdateObjectManager(w);
        UpdateMapsNode(w);
        UpdateBrushLibraries(w);
        w->UpdateModeButtons();
        w->UpdateTool();
        if (w->LayerWindow) w->LayerWindow->Update();
        UpdateMaterialEditors(w);
        w->UpdateToolMenus();
        return true;
    case 433:
        w->UpdateModeButtons();
        w->UpdateTool();
        if (w->LayerWindow) w->LayerWindow->Update();
        UpdateMapsNode(w);
        w->UpdateToolMenus();
        return true;
    case 434:
        UpdateObjectManager(w);
        UpdateMapsNode(w);
        UpdateMaterialEditors(w);
        return true;
    case 435: UpdateMapsNode(w); return true;
    case 439:
    case 440: UpdateObjectManager(w); return true;
    case 441:
        UpdateObjectManager(w);
        UpdateBrushLibraries(w);
        return true;
    case 436:
        if (w->LayerWindow) w->LayerWindow->Update();
        return true;
    // Updates no widget; the result only tells whether the owner ID names a viewport panel.
    case 442: return dynamic_cast<TKSN_ViewportPanel*>(__GetThingyFromID(event->GetOwnerID())) != nullptr;
    case 443:
    case 444:
        if (!Project || !Project->GetCurrentObject()) {
            App->WarningNoCurrentObject(true);
            return false;
        }
        // The tab is switched even when the current object has no mesh; only the unfolding of a
        // tree depends on one. 443 opens the morph tree, 444 the selection tree, and the queued
        // 441 then updates the object manager.
        w->CurrentTab = 1;
        if (TKSN_Mesh* mesh = Project->GetCurrentObject()->Mesh.get()) {
            if (event->GetCommand() == 443 && mesh->MorphTree) mesh->MorphTree->collapsed = false;
            if (event->GetCommand() == 444 && mesh->SelectionTree) mesh->SelectionTree->collapsed = false;
        }
        QOREvents_PushEvent(441);
        return true;
    case 445:
        if (w->SplashWindow) w->SplashWindow->Execute();
        return true;
    case 446:
        // Stopped whether or not a splash window exists.
        App->splashTimer.Stop();
        if (w->SplashWindow) w->SplashWindow->Hide();
        return true;
    case 447:
        if (w->ToolWindow) w->ToolWindow->Show();
        return true;
    case 437:
        if (TKSN_ExportWindow* export_ = KSN_GetExportWindow()) export_->Update();
        return true;
    case 438:
        if (TKSN_ImportWindow* import = KSN_GetImportWindow()) import->Update();
        return true;
    case 449: {
        auto* panel = dynamic_cast<TKSN_ViewportPanel*>(__GetThingyFromID(event->GetOwnerID()));
        // Without a viewport panel as owner, the current panel is used. 452 has no such fallback
        // and returns false instead.
        if (!panel) panel = w->GetCurrentViewportPanel();
        TKSN_RenderOptionsWindow* window = KSN_GetRenderOptionsWindow();
        if (!panel || !window) return false;
        window->Execute(panel);
        return true;
    }
    case 453:
        if (TKSN_OptionsWindow* options = KSN_GetOptionsWindow()) options->Execute();
        return true;
    case 448:
        if (w->CR2ExportWindow) w->CR2ExportWindow->Execute();
        return true;
    case 452: {
        auto* panel = dynamic_cast<TKSN_ViewportPanel*>(__GetThingyFromID(event->GetOwnerID()));
        auto* window = dynamic_cast<TKSN_ViewportOptionsWindow*>(w->ViewportOptionsWindow);
        if (!panel || !window) return false;
        window->Execute(panel);
        return true;
    }
    case 454:
    case 456:
        // 454 flashes the primary colour and 456 the secondary; a swatch of another type or none
        // at all is skipped.
        if (auto* colours = dynamic_cast<TKSN_ColorSelectionNode*>(w->ColorSwatch))
            FlashStrongly(event->GetCommand() == 454 ? colours->Primary : colours->Secondary);
        return true;
    case 455: FlashStrongly(w->BrushImageButton); return true;
    // Ids without a case, such as 420, 450 and 451, count as carried out with nothing but the
    // redisplay.
    default: return true;
    }
}
