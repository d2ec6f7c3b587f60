/*
 * Builds the wizard from a table of three choices and carries out the choice that was clicked.
 * Each picture button raises its table row's command, and KSN_CR2ExportChoice turns that number
 * into project options, a selected export type and a queued export. The constructor and the
 * handler share nothing but these command numbers, so a change to the table's numbers needs the
 * same change in the handler.
 */
#include "KSN_CR2ExportWindow.h"

#include "GuiButton.h"
#include "GuiText.h"
#include "GuiTheme.h"
#include "KSN_ImportExportWindows.h"
#include "KSN_Application.h"
#include "KSN_Gui_MainWindow.h"
#include "KSN_Project.h"
#include "KestruneEvents.h"
#include "QOREvents.h"
#include "QORGL.h"
#include "QORString.h"

namespace {

constexpr int PictureWidth = 256, PictureHeight = 128;

// The instruction and the choices' titles stand out in the text colour meant
// for light surfaces: white, as they once were, vanished on the light window.
void MarkAsTitle(TGui_Text* text)
{
    std::copy(QORglutWigits_DefaultTextColorOnLightBackground, QORglutWigits_DefaultTextColorOnLightBackground + 3,
              text->TextColor);
}

// Unfilled entries of lines are null and end the text early. "New Character" fills all six and has
// no null behind it, so a reader must also stop at six.
struct TChoice {
    const char* picture;
    int command;
    int y;
    const char* lines[6];   // the first is the title
};

// The y values lie one PictureHeight apart (30, 158, 286), so the pictures stack without
// overlapping; a new height needs new y values.
const TChoice Choices[3] = {
    {"CR2Wizard_SimpleMorphs", 143, 30, {"Simple Morph(s)", "- Morph target(s) are on a single body part"}},
    {"CR2Wizard_BodyMorphs",
     144,
     158,
     {"Full Body Morph(s)", "- Morph target(s) span over multiple body parts",
      "- The joints are roughly in the same position", "- Especially important that the fingers joint",
      "  positions are unchanged"}},
    {"CR2Wizard_NewCharacter",
     145,
     286,
     {"New Character", "- Creates a new OBJ file that looks EXACTLY like the object",
      "  as it currently appears in the viewport.", "- The joints may have been changed significantly.",
      "- Joint positions and spherically falloff zones will be adjusted",
      "- Joint parameters may need to be tweaked in some cases"}},
};

} // namespace

TKSN_CR2ExportWindow::TKSN_CR2ExportWindow(TGui_Node* parent) : TKSN_SubWindow(parent)
{
    const int mx = MarginX, my = MarginY;
    TGui_Text* intro = AddText("Please click on the image below which best describes your project.", mx, my, nullptr);
    MarkAsTitle(intro);
    for (int i = 0; i < 3; ++i) {
        const TChoice& c = Choices[i];
        TGui_Button* b = AddButton("", mx, c.y, nullptr);
        b->SetGraphic(QORglut_Textures_GetTextureFromList(c.picture));
        b->AutoSize = false;
        b->SetSize(PictureWidth, PictureHeight);
        b->ClickEvent = new TQOREvent(KestruneEvents_CommandCB, 0, c.command);
        Pictures[i] = b;
        // The text column starts level with its picture and moves down by each line's own height.
        int y = c.y;
        for (int l = 0; l < 6 && c.lines[l]; ++l) {
            TGui_Text* t = AddText(c.lines[l], 2 * mx + PictureWidth, y, nullptr);
            if (l == 0) MarkAsTitle(t);
            y += t->Height;
        }
    }
    SetName("CR2 Export Wizard", false);
    MakeNonResizeable();
    AutoSize = true;
    Hide();
}

bool KSN_CR2ExportChoice(int command)
{
    if (command < 143 || command > 145) return false;
    if (Project) {
        // 143 clears all three options, 144 sets only the full-body one and 145 sets all three, so
        // nothing is left over from an earlier choice.
        Project->CR2AutoRig = command == 145;
        Project->CR2SaveNewOBJ = command == 145;
        Project->CR2SetupFullBodyMorphs = command != 143;
    }
    // The choice selects the "CR2" row of the export list by its name, not by
    // a fixed position, so the export runs as CR2 whatever the list holds.
    if (App && App->exportFileTypes)
        for (int i = 0; i < App->exportFileTypes->Count(); ++i)
            if (const char* type = (*App->exportFileTypes)[i]; type && QORstrcmpi(type, "CR2") == 0) {
                // When no row is named "CR2" the index keeps its old value, and the export is
                // still queued below.
                App->exportFileTypesIndex = i;
                break;
            }
    if (TKSN_ExportWindow* window = KSN_GetExportWindow()) {
        window->FillTypeList();
        if (App) window->TypeList->SetIndex(App->exportFileTypesIndex);
    }
    // Queued after the options and the type are set, because the export depends on both.
    QOREvents_PushEvent(405);
    if (MainWindow && MainWindow->CR2ExportWindow) MainWindow->CR2ExportWindow->Hide();
    return true;
}
