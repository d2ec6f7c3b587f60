/*
 * Runs the import and export dialogs, which gather options and a file name but leave most of the
 * real work to queued events. Execute copies the project's stored options into the widgets, Update
 * shows the widgets that suit the file type, and Accept checks the input, writes the options back
 * to the project and pushes the event for that type. The project is thus the shared state between
 * one opening and the next. The import type follows from the file's extension, while the export
 * type is the row selected in the list. Accept has to store the options before it pushes the
 * event, so that a handler reading the project finds the new choices.
 */
#include "KSN_ImportExportWindows.h"

#include "GuiButton.h"
#include "GuiEditField.h"
#include "GuiGauge.h"
#include "GuiText.h"
#include "KSN_Application.h"
#include "KSN_Gui_MainWindow.h"
#include "KSN_Mesh.h"
#include "KSN_Morph.h"
#include "KSN_Object.h"
#include "KSN_Project.h"
#include "KSN_SculptedPrim.h"
#include "KSN_Thingy.h"
#include "KestruneEvents.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORString.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// This is the size of the path and folder buffers handed to the file dialogs. They are allocated
// as vectors, so two buffers of this size do not burden the stack.
constexpr int DialogBufferSize = 10000;

// The event refers to its window through the owner ID, which the Ok callbacks turn back into an
// object. A new window event should be built the same way, because those callbacks get their
// window from nowhere else.
TQOREvent* WindowEvent(TQOREventFunction callback, TGui_Node* window)
{
    auto* event = new TQOREvent(callback, 0, -1);
    event->SetOwner(window);
    return event;
}

TGui_CheckBox* Box(TGui_Node* parent, const char* label, const char* hint)
{
    TGui_CheckBox* box = parent->AddCheckBox(label, 0, 0, hint);
    box->ButtonMode = 1;
    return box;
}

// A box that does not exist reads as unticked, and Check below ignores one, so callers need no
// null tests of their own.
bool Checked(TGui_CheckBox* box) { return box && box->Pressed; }
void Check(TGui_CheckBox* box, bool on)
{
    if (box) box->Pressed = on;
}

void ShowIf(TGui_Node* node, bool shown)
{
    if (!node) return;
    if (shown)
        node->Show();
    else
        node->Hide();
}

// Lays the shown children out top to bottom at the content margins.
void Stack(TGui_Node* window, int gap)
{
    // Hidden children and the window's own controls take no room, so the visible options close up
    // without holes. With a top margin of 5, a gap of 2 and two children 20 and 16 high, the
    // children land at 5 and 27, and a third would land at 45.
    int y = window->MarginY;
    for (TGui_Node* c = window->FirstChild; c; c = c->Next) {
        if (!c->Shown || c->IsControl) continue;
        c->SetPosition(window->MarginX, y);
        y += c->Height + gap;
    }
}

TKSN_Mesh* CurrentMesh()
{
    // Either step may find nothing, as there may be no project, no current object or an object
    // without a mesh. Each case gives null, and CurrentMorph passes that on.
    TKSN_Object* object = Project ? Project->GetCurrentObject() : nullptr;
    return object ? object->Mesh.get() : nullptr;
}

TKSN_Morph* CurrentMorph()
{
    TKSN_Mesh* mesh = CurrentMesh();
    return mesh ? mesh->GetCurrentMorph() : nullptr;
}

std::string TypeOfFile(const std::string& path)
{
    const char* extension = GetExtensionFromFileName(path.c_str());
    if (!App || !App->importFileTypes) return std::string();
    // The match ignores case but returns the spelling from the application's list, so a file
    // ending in "obj" yields "OBJ" if the list has it so. An empty result means that the type is
    // not supported, which is how Execute decides to warn.
    for (char* type : *App->importFileTypes)
        if (type && QORstrcmpi(type, extension) == 0) return type;
    return std::string();
}

} // namespace

// [SECTION] Import window

TKSN_ImportWindow::TKSN_ImportWindow(TGui_Node* parent) : TKSN_SubWindow(parent)
{
    AsMorphTargetBox = Box(this, Lang.GetText(1211), Lang.GetText(1212));
    AsMorphTargetBox->ClickEvent = new TQOREvent(KestruneEvents_CommandCB, 0, 438);
    // The box starts hidden because it applies to OBJ files alone. Accept looks at whether it is
    // shown as well as whether it is ticked, so a tick left from an earlier OBJ import has no
    // effect while the box is hidden.
    AsMorphTargetBox->Hide();
    FlipNormalsBox = Box(this, Lang.GetText(1213), Lang.GetText(1214));
    FlipUVsHorizontallyBox = Box(this, Lang.GetText(1411), Lang.GetText(1413));
    FlipUVsVerticallyBox = Box(this, Lang.GetText(1412), Lang.GetText(1413));
    MergeSetBox = Box(this, "Merge Set", nullptr);
    ScaleObjectBox = Box(this, Lang.GetText(206), Lang.GetText(207));
    ScaleField = AddEditText(Lang.GetText(208), 1);
    ScaleField->SetHint("%s", Lang.GetText(209));
    ScaleField->CaptionWidth = 75;
    ScaleField->SetSize(150, ScaleField->Height);
    CenterObjectBox = Box(this, Lang.GetText(210), Lang.GetText(211));
    InternalNamesBox = Box(this, Lang.GetText(1696), Lang.GetText(1697));
    WeldBox = Box(this, Lang.GetText(83), Lang.GetText(212));
    WeldBox->Hide();
    PrecisionGauge = new TGui_TextAndGauge(this);
    PrecisionGauge->Width = 150;
    PrecisionGauge->CaptionWidth = 75;
    // The label text carries its description on further lines; the narrow
    // label shows only its first line, not the description run into it.
    const std::string precision = Lang.GetText(85);
    // If the text has no line break, find returns npos and substr then takes the whole text.
    PrecisionGauge->Caption->SetName(precision.substr(0, precision.find('\n')).c_str(), true);
    PrecisionGauge->SetHint("%s", Lang.GetText(86));
    PrecisionGauge->Gauge->Minimum = 0.0f;
    PrecisionGauge->Gauge->Maximum = 10.0f;
    PrecisionGauge->Gauge->SetValue(8.0f, false);
    PrecisionGauge->Hide();
    FirstSeparator = AddSeparator(nullptr, 0, 0);
    ImportMorphsBox = Box(this, Lang.GetText(1169), Lang.GetText(1170));
    ImportTexturesBox = Box(this, Lang.GetText(1225), Lang.GetText(1226));
    SecondSeparator = AddSeparator(nullptr, 0, 0);
    OkButton = AddButton(Lang.GetText(180), 0, 0, nullptr);
    // Ok reaches Accept through the static OkClickedCB, which finds this window again by the owner
    // ID in the event.
    OkButton->ClickEvent = WindowEvent(OkClickedCB, this);
    OkButton->AutoSize = false;
    OkButton->SetSize(75, OkButton->Height);
    MakeNonResizeable();
    SetSize(200, 230);
    Hide();
}

std::string TKSN_ImportWindow::GetFileType() const { return TypeOfFile(FileName); }

void TKSN_ImportWindow::Execute(const char* name)
{
    // Clearing the name first means that a cancelled dialog or an early return leaves no name from
    // the previous import behind.
    FileName.clear();
    if (!App || !Project) return;
    // A name is used directly only if the file exists. A null, empty or stale name falls through
    // to the file dialog instead of failing.
    if (name && *name && TOS::FileExists(name)) {
        FileName = name;
        // The name is cut to one character less than FileNameSize, which leaves room for a
        // terminator in a buffer of that size.
        if (FileName.size() >= size_t(FileNameSize)) FileName.resize(FileNameSize - 1);
    } else {
        char wildcard[KSN_APP_PATH_BUFFER];
        App->GetFileDialogDescription(wildcard, App->importFileTypes, "All Object Files", sizeof wildcard);
        std::vector<char> path(DialogBufferSize, '\0'), folder(DialogBufferSize, '\0');
        // The dialog opens in the folder of the last import. The folder it hands back is
        // remembered only when the user has chosen a file, so cancelling keeps the old one.
        std::snprintf(folder.data(), folder.size(), "%s", App->importPath);
        if (!OS.ExecuteOpenFileDialogMultipleTypes(path.data(), folder.data(), wildcard, "", true, nullptr)) return;
        std::snprintf(App->importPath, sizeof App->importPath, "%s", folder.data());
        FileName = path.data();
    }
    const std::string type = GetFileType();
    if (type.empty()) {
        // The message comes from the language file and is about to serve as a format string. It is
        // checked against the single "%s" argument first, because a damaged entry would make the
        // formatting read arguments that were not passed.
        if (!VerifyPrintfString(Lang.GetText(488), "%s")) QORThrowException("Line 488 in Language.dat is invalid");
        OS.WarningMessage(Lang.GetText(488), GetExtensionFromFileName(FileName.c_str()));
        return;
    }
    TKSN_Project& p = *Project;
    // From here the project's stored options are loaded into the widgets, including those this
    // file type does not show. Accept relies on that when it writes some of them back regardless
    // of type.
    Check(FlipNormalsBox, p.FlipNormalsOnImport);
    Check(FlipUVsHorizontallyBox, p.FlipUVsHorizontallyOnImport);
    Check(FlipUVsVerticallyBox, p.FlipUVsVerticallyOnImport);
    Check(InternalNamesBox, p.UseInternalNameforGroups);
    Check(ScaleObjectBox, p.ScaleOnImport);
    Check(CenterObjectBox, p.CenterOnImport);
    Check(WeldBox, p.WeldOnImport);
    PrecisionGauge->Gauge->SetValue(p.WeldThreshold, false);
    // The field shows a percentage while the project holds a factor: 0.5 appears as 50, and Accept
    // divides by 100 to get 0.5 again. Both places must change together.
    ScaleField->EditField->SetFloatValue(p.ScaleFactor * 100.0f, nullptr, false);
    Check(ImportMorphsBox, p.ImportMorphs);
    Check(ImportTexturesBox, p.ImportMaps);
    ShowIf(AsMorphTargetBox, QORstrcmpi(type.c_str(), "OBJ") == 0);
    // One merge box serves both selection sets and morph sets, so it is loaded from the flag that
    // belongs to the type. Accept makes the same choice when it stores the tick.
    if (QORstrcmpi(type.c_str(), "SelSet") == 0)
        Check(MergeSetBox, p.MergeSelectionSets);
    else if (QORstrcmpi(type.c_str(), "MorSet") == 0)
        Check(MergeSetBox, p.MergeMorphSets);
    // A layer set has no options to ask about, so its import event is queued at once and the
    // window is not opened.
    if (QORstrcmpi(type.c_str(), "LaySet") == 0) {
        QOREvents_PushEvent(395);
        return;
    }
    Update();
    TGui_Window::Execute();
}

void TKSN_ImportWindow::Update()
{
    const std::string type = GetFileType();
    // These options share one fate: they are hidden and enabled first, then shown or greyed as a
    // group. The reset matters because the same window is reused, and a previous file may have
    // left them shown or disabled.
    TGui_Node* options[] = {FlipNormalsBox, FlipUVsHorizontallyBox, FlipUVsVerticallyBox, ScaleObjectBox, ScaleField,
                            CenterObjectBox, WeldBox, PrecisionGauge, ImportTexturesBox};
    for (TGui_Node* n : {static_cast<TGui_Node*>(MergeSetBox), static_cast<TGui_Node*>(InternalNamesBox),
                         static_cast<TGui_Node*>(ImportMorphsBox), static_cast<TGui_Node*>(FirstSeparator)})
        n->Hide();
    for (TGui_Node* n : options) n->Hide();
    InternalNamesBox->Enable();
    for (TGui_Node* n : options) n->Enable();
    const bool obj = QORstrcmpi(type.c_str(), "OBJ") == 0;
    const bool cr2 = QORstrcmpi(type.c_str(), "CR2") == 0;
    if (obj) {
        SetName(Lang.GetText(203), false);
        SetHint("%s", "");
        for (TGui_Node* n : options) n->Show();
        InternalNamesBox->Show();
        AsMorphTargetBox->Show();
        // When the file is to become a morph target, the group stays visible but greyed. Accept
        // then takes a separate path that leaves the flip, scale and centre settings in the
        // project as they were.
        if (Checked(AsMorphTargetBox))
            for (TGui_Node* n : options) n->Disable();
    } else if (cr2) {
        SetName(Lang.GetText(348), false);
        SetHint("%s", Lang.GetText(349));
        // A CR2 figure offers only welding, its precision, morphs and textures. The flip, scale
        // and centre options remain hidden from the reset above.
        for (TGui_Node* n : {static_cast<TGui_Node*>(WeldBox), static_cast<TGui_Node*>(PrecisionGauge),
                             static_cast<TGui_Node*>(ImportMorphsBox), static_cast<TGui_Node*>(ImportTexturesBox)})
            n->Show();
    } else if (QORstrcmpi(type.c_str(), "SelSet") == 0 || QORstrcmpi(type.c_str(), "MorSet") == 0) {
        SetName("Import Selectin Set", false);
        SetHint("%s", "");
        MergeSetBox->Show();
    } else if (QORstrcmpi(type.c_str(), "LaySet") == 0) {
        SetName("Import Layer Set", false);
        SetHint("%s", "");
    }
    if (!obj) AsMorphTargetBox->Hide();
    ShowIf(SecondSeparator, obj || cr2 || SecondSeparator->Shown);
}

void TKSN_ImportWindow::UpdateSize()
{
    char caption[64];
    // The gauge's caption is refreshed on every layout pass, so it follows the value while it is
    // being changed. A value of 8 reads "8.00".
    std::snprintf(caption, sizeof caption, "%.2f", double(PrecisionGauge->Gauge->GetValue()));
    PrecisionGauge->Gauge->SetName(caption, false);
    Stack(this, 2);
    TGui_Window::UpdateSize();
}

bool TKSN_ImportWindow::OkClickedCB(TQOREvent* event)
{
    // The window is looked up by ID and its type is checked. If the lookup finds nothing, or
    // something other than an import window, the cast gives null and the click is ignored.
    auto* window = event ? dynamic_cast<TKSN_ImportWindow*>(__GetThingyFromID(event->GetOwnerID())) : nullptr;
    return window ? window->Accept() : false;
}

// Checks the scale, stores the options and starts the import for the file's type. It returns false
// when there is no project, when the scale is refused or when the user declines to replace a set.
// The scale test comes before the first assignment, so a refused scale changes nothing in the
// project.
bool TKSN_ImportWindow::Accept()
{
    if (!Project) return false;
    TKSN_Project& p = *Project;
    // A scale of 0 would press every vertex into one point and lose the
    // shape for good; the window stays open for another value. A negative
    // scale mirrors the object and is taken as typed.
    if (QORstrcmpi(GetFileType().c_str(), "OBJ") == 0 && !(AsMorphTargetBox->Shown && Checked(AsMorphTargetBox)) &&
        Checked(ScaleObjectBox) && ScaleField->EditField->GetFloatValue() == 0.0f) {
        OS.Message("%s", "Please enter a scale other than 0.");
        return false;
    }
    // These three are stored for every type, even where their widgets are hidden. That does no
    // harm because Execute loaded the widgets from the same project fields, so an untouched one
    // writes its old value back.
    p.WeldOnImport = Checked(WeldBox);
    p.WeldThreshold = PrecisionGauge->Gauge->GetValue();
    p.ImportMaps = Checked(ImportTexturesBox);
    Hide();
    const std::string type = GetFileType();
    if (QORstrcmpi(type.c_str(), "OBJ") == 0) {
        if (AsMorphTargetBox->Shown && Checked(AsMorphTargetBox)) {
            // The morph import runs here directly, while the other imports are queued. Event 439
            // is pushed after it, so whatever answers that event finds the import already done.
            p.ImportMorph(FileName.c_str());
            QOREvents_PushEvent(439);
            return true;
        }
        // These settings are written only for a plain OBJ import, the one case in which the user
        // could edit them.
        p.FlipNormalsOnImport = Checked(FlipNormalsBox);
        p.FlipUVsHorizontallyOnImport = Checked(FlipUVsHorizontallyBox);
        p.FlipUVsVerticallyOnImport = Checked(FlipUVsVerticallyBox);
        p.ScaleOnImport = Checked(ScaleObjectBox);
        p.UseInternalNameforGroups = Checked(InternalNamesBox);
        p.ScaleFactor = ScaleField->EditField->GetFloatValue() / 100.0f;
        p.CenterOnImport = Checked(CenterObjectBox);
        QOREvents_PushEvent(371);
        return true;
    }
    if (QORstrcmpi(type.c_str(), "CR2") == 0) {
        p.ImportMorphs = Checked(ImportMorphsBox);
        QOREvents_PushEvent(370);
        return true;
    }
    const bool selSet = QORstrcmpi(type.c_str(), "SelSet") == 0;
    if (selSet || QORstrcmpi(type.c_str(), "MorSet") == 0) {
        const char* question =
            selSet ? "This action will replace your existing selection set.\n\nAre you sure that you would like to "
                     "replace the current selection set?"
                   : "This action will replace your existing morph set.\n\nAre you sure that you would like to "
                     "replace the current morph set?";
        // Merging keeps the existing set, so only a replacement needs the user's consent. The
        // window is already hidden at this point, and answering no therefore ends this import with
        // the merge flag unchanged.
        if (!Checked(MergeSetBox) && !OS.MessageYesNo("%s", question)) return false;
        (selSet ? p.MergeSelectionSets : p.MergeMorphSets) = Checked(MergeSetBox);
        QOREvents_PushEvent(selSet ? 391 : 393);
        return true;
    }
    if (QORstrcmpi(type.c_str(), "LaySet") == 0) QOREvents_PushEvent(395);
    return true;
}

// [SECTION] Export window

TKSN_ExportWindow::TKSN_ExportWindow(TGui_Node* parent) : TKSN_SubWindow(parent)
{
    ChooseText = AddText(Lang.GetText(632), 0, 0, nullptr);
    TypeList = new TGui_ListBox(this);
    TypeList->ClickEvent = new TQOREvent(KestruneEvents_CommandCB, 0, 437);
    // A double click selects the row without a click event of its own first
    // when the toolkit reports only the double click.
    TypeList->DoubleClickEvent = new TQOREvent(KestruneEvents_CommandCB, 0, 437);
    // The list's size is set by FillTypeList from its rows, so automatic sizing is switched off
    // before the first fill.
    TypeList->AutoSize = false;
    // The list is as high as its rows: a scroll bar would only take room.
    if (TypeList->VerticalScrollBar) TypeList->VerticalScrollBar->Hide();
    FillTypeList();
    AddSeparator(nullptr, 0, 0);
    WizardButton = AddButton("CR2 Export Wizard", 0, 0, nullptr);
    WizardButton->AutoSize = false;
    WizardButton->SetSize(210, WizardButton->Height);
    WizardButton->ClickEvent = new TQOREvent(KestruneEvents_CommandCB, 0, 448);
    NameField = AddEditText("Name", 0);
    NameField->SetSize(210, NameField->Height);
    NameField->EditField->SetText("");
    ChannelField = AddEditText("Channel", 0);
    ChannelField->SetSize(210, ChannelField->Height);
    ChannelField->EditField->SetText("PBMCC_01");
    VerticesOnlyBox = Box(this, Lang.GetText(191), Lang.GetText(192));
    ExportGroupsBox = Box(this, Lang.GetText(193), Lang.GetText(194));
    SeparateFilesBox = Box(this, Lang.GetText(195), Lang.GetText(196));
    InternalNamesBox = Box(this, Lang.GetText(1696), Lang.GetText(1697));
    ChangedGroupsBox = Box(this, Lang.GetText(197), Lang.GetText(198));
    OBJSeparator = AddSeparator(nullptr, 0, 0);
    AutoRigBox = Box(this, Lang.GetText(581), Lang.GetText(582));
    SaveNewOBJBox = Box(this, Lang.GetText(583), Lang.GetText(584));
    CR2Separator = AddSeparator(nullptr, 0, 0);
    FullBodyMorphsBox = Box(this, "Setup Full Body Morphs", nullptr);
    ExportMorphsBox = Box(this, Lang.GetText(640), Lang.GetText(641));
    AddSeparator(nullptr, 0, 0);
    OkButton = AddButton(Lang.GetText(180), 0, 0, nullptr);
    // As in the import window, the event carries this window as its owner, and OkClickedCB passes
    // the click on to Accept.
    OkButton->ClickEvent = WindowEvent(OkClickedCB, this);
    OkButton->AutoSize = false;
    OkButton->SetSize(75, OkButton->Height);
    // Enter goes on as Ok does, unless an edit field has the keys.
    OkButton->HotKey = 13;
    MakeNonResizeable();
    SetSize(200, 180);
    // 200 x 180 is only the size before the first layout: the list alone is
    // nearly as high, so the window grows to what the chosen type shows.
    AutoSize = true;
    SetName(Lang.GetText(5), false);
    Hide();
}

void TKSN_ExportWindow::FillTypeList()
{
    const int count = App && App->exportFileTypeNames ? App->exportFileTypeNames->Count() : 0;
    // A list that already has the right number of rows is left alone. This keeps the selected row
    // from one opening to the next, as a rebuild would put the selection back on the first row.
    if (count > 0 && TypeList->GetChildCount() == count) return;
    TypeList->Empty();
    int height = 5;
    for (int i = 0; i < count; ++i) {
        TGui_ListItem* item = TypeList->AddItem((*App->exportFileTypeNames)[i], 0);
        // A row's height is needed for the sum below, so the row is measured before it is added.
        // Three rows of 16 with a margin of 2 give 5 + 3 * 18 = 59.
        item->UpdateSize();
        height += item->Height + item->MarginY;
    }
    TypeList->SetSize(200, height);
    TypeList->SetIndex(0);
}

std::string TKSN_ExportWindow::GetSelectedType() const
{
    // The row number indexes exportFileTypes, while the row's text came from exportFileTypeNames.
    // The two lists must therefore stay in the same order and of the same length. No selection, or
    // a row beyond the list, gives an empty type, which Update and Accept take as nothing to do.
    const int i = TypeList->SelectedIndex;
    if (!App || !App->exportFileTypes || i < 0 || i >= App->exportFileTypes->Count()) return std::string();
    const char* type = (*App->exportFileTypes)[i];
    return type ? type : "";
}

bool TKSN_ExportWindow::SelectType(const char* type)
{
    // The rows must exist before one can be selected, and this may be called before Execute has
    // filled them. An unknown type returns false and leaves the selection where it is.
    FillTypeList();
    if (!App || !App->exportFileTypes) return false;
    for (int i = 0; i < App->exportFileTypes->Count(); ++i)
        if (QORstrcmpi((*App->exportFileTypes)[i], type) == 0) {
            TypeList->SetIndex(i);
            return true;
        }
    return false;
}

std::string TKSN_ExportWindow::GetChannel() const
{
    const char* text = ChannelField->EditField->GetText();
    return text ? text : "";
}

void TKSN_ExportWindow::Execute()
{
    if (!Project) return;
    FillTypeList();
    TKSN_Project& p = *Project;
    // The boxes are loaded for all types at once, because the user can switch the type while the
    // window is open and Update only shows or hides them.
    Check(VerticesOnlyBox, p.ExportVerticesOnly);
    Check(ExportGroupsBox, p.ExportGroups);
    Check(SeparateFilesBox, p.ExportGroupsAsSeparateFiles);
    Check(InternalNamesBox, p.UseInternalNameforGroups);
    Check(ChangedGroupsBox, p.ExportChangedGroups);
    Check(AutoRigBox, p.CR2AutoRig);
    Check(SaveNewOBJBox, p.CR2SaveNewOBJ);
    Check(FullBodyMorphsBox, p.CR2SetupFullBodyMorphs);
    Check(ExportMorphsBox, p.ExportMorphs);
    if (CurrentMesh()) {
        if (TKSN_Morph* morph = CurrentMorph()) {
            // The field offers the morph's present name. For a MOR export Accept gives whatever
            // stands here back to the morph, so editing it renames the morph.
            NameField->EditField->SetText(morph->GetName());
            NameField->Enable();
            ChannelField->Enable();
        } else {
            // The placeholder only informs the user. Update disables Ok for a MOR export without a
            // current morph, which keeps this text from being taken as a morph name.
            NameField->EditField->SetText("<no current morph>");
            NameField->Disable();
            ChannelField->Disable();
        }
    }
    Update();
    TGui_Window::Execute();
}

void TKSN_ExportWindow::Update()
{
    for (TGui_Node* n : {static_cast<TGui_Node*>(ChannelField), static_cast<TGui_Node*>(NameField),
                         static_cast<TGui_Node*>(AutoRigBox), static_cast<TGui_Node*>(SaveNewOBJBox),
                         static_cast<TGui_Node*>(CR2Separator)})
        n->Hide();
    TKSN_Mesh* mesh = CurrentMesh();
    // An object counts as a figure when its name contains ".CR2". The test rests on the name
    // alone, so renaming the object can change which export rows are available.
    const bool fromCR2 = mesh && mesh->OwnerObject && QORstrstri(mesh->OwnerObject->GetName(), ".CR2");
    for (TGui_Node* c = TypeList->FirstChild; c; c = c->Next) {
        const char* text = c->GetName();
        // Rows are recognised by their visible text, and this search is case-sensitive. A figure
        // or morph type added to the list needs "CR2" or "MOR" in its displayed name to be greyed
        // for other objects.
        if (!std::strstr(text, "CR2") && !std::strstr(text, "MOR")) continue;
        if (fromCR2) {
            c->Enable();
            c->SetHint("%s", text);
        } else {
            c->Disable();
            c->SetHint("%s", Lang.GetText(405));
        }
    }
    const std::string type = GetSelectedType();
    if (type.empty()) return;
    // The list keeps the row chosen for an earlier object: a figure row that
    // this object cannot use stays selected, greyed, and must not export it
    // as a figure (a ball written as a figure of another mesh).
    bool rowUsable = true;
    // The list gives the selection as a number, so the rows are counted along to find the matching
    // child and read whether it was greyed above. This must come after the loop that enables and
    // disables the rows.
    int row = 0;
    for (TGui_Node* c = TypeList->FirstChild; c; c = c->Next, ++row)
        if (row == TypeList->SelectedIndex) rowUsable = c->IsEnabled();
    WizardButton->SetEnabled(rowUsable);
    TGui_Node* objBoxes[] = {VerticesOnlyBox, ExportGroupsBox, SeparateFilesBox, InternalNamesBox, ChangedGroupsBox,
                             OBJSeparator};
    const bool obj = QORstrcmpi(type.c_str(), "OBJ") == 0;
    const bool cr2 = QORstrcmpi(type.c_str(), "CR2") == 0;
    // Each group is shown or hidden outright for every type, so nothing from the previously
    // selected row remains visible.
    for (TGui_Node* n : objBoxes) ShowIf(n, obj);
    ShowIf(FullBodyMorphsBox, cr2);
    ShowIf(ExportMorphsBox, cr2);
    ShowIf(WizardButton, cr2);
    if (cr2)
        for (TGui_Node* n : {static_cast<TGui_Node*>(AutoRigBox), static_cast<TGui_Node*>(SaveNewOBJBox),
                             static_cast<TGui_Node*>(CR2Separator)})
            n->Show();
    if (QORstrcmpi(type.c_str(), "MOR (PZ2)") == 0) {
        ChannelField->Show();
        NameField->Show();
        // A MOR export needs both a usable row and a current morph, since Accept reads and renames
        // that morph.
        OkButton->SetEnabled(rowUsable && CurrentMorph() != nullptr);
    } else {
        // Only a MOR export needs a current morph; every other type can go.
        OkButton->SetEnabled(rowUsable);
    }
    // The set of visible children has just changed, so they are placed again at once to close the
    // gaps.
    Stack(this, 2);
}

// The children are placed first, then the base class lays out the window, and only then is the
// height tested against the parent. With a parent 600 high, a window at 300 that has grown to 400
// would end at 700, so it moves up to 200. The title bar's height is the lower limit for the
// position, which applies when the window is nearly as high as its parent or higher.
void TKSN_ExportWindow::UpdateSize()
{
    Stack(this, 2);
    TGui_Window::UpdateSize();
    // Grown by a type with more options, the window keeps its Ok button on
    // the screen instead of below its edge.
    if (Parent && Y + Height > Parent->Height) Y = std::max(TitleBar ? TitleBar->Height : 0, Parent->Height - Height);
}

bool TKSN_ExportWindow::OkClickedCB(TQOREvent* event)
{
    auto* window = event ? dynamic_cast<TKSN_ExportWindow*>(__GetThingyFromID(event->GetOwnerID())) : nullptr;
    return window ? window->Accept() : false;
}

namespace {

// Whether the current mesh's morphs move nothing: all their strengths or all
// their deltas are zero (the mesh's special morphs are not looked at).
void ScanMorphs(TKSN_Mesh* mesh, bool& strengthsZero, bool& deltasZero)
{
    // Both flags start true and are only ever cleared, so a missing mesh or an empty morph list
    // reads as morphs that move nothing.
    strengthsZero = deltasZero = true;
    if (!mesh) return;
    // The caller owns the returned list, so the unique_ptr frees it. The morphs in it still belong
    // to the mesh.
    std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(mesh->GetMorphList());
    if (!morphs) return;
    for (TKSN_Morph* morph : *morphs) {
        if (!morph || morph == mesh->TempMorph || morph == mesh->BaseVerticesMorph) continue;
        // Strengths and deltas are judged separately over all morphs. One morph with a strength
        // but no deltas, and another with deltas but no strength, together clear both flags.
        if (std::fabs(morph->Strength) > 1e-30f) strengthsZero = false;
        // Reading the deltas is bracketed by this call and EndUsingMorph, so an early exit from
        // the body must not skip the second one. The delta loop stops at the first value that is
        // not zero, as one is enough to settle the answer.
        mesh->BeginUsingMorph(morph);
        int vertex = 0;
        float* delta = nullptr;
        for (bool more = morph->GetFirstDelta(&vertex, &delta); more && deltasZero;
             more = morph->GetNextDelta(&vertex, &delta))
            for (int c = 0; c < 3; ++c)
                if (std::fabs(delta[c]) > 1e-30f) deltasZero = false;
        mesh->EndUsingMorph(morph);
    }
}

// Whether another morph of the mesh has the name (as it would be stored).
bool NameTakenByAnotherMorph(TKSN_Mesh* mesh, const TKSN_Morph* morph, const char* name)
{
    // Both sides are compared in their stored form, so two names that are typed differently but
    // stored alike count as the same. The morph itself is left out, which lets it keep its own
    // name.
    TKSN_NameList others;
    std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(mesh ? mesh->GetMorphList() : nullptr);
    if (morphs)
        for (TKSN_Morph* m : *morphs)
            if (m && m != morph) others.push_back(KSN_StoredName(m->GetName()));
    return !KSN_IsNameFree(KSN_StoredName(name ? name : "").c_str(), others);
}

} // namespace

// Works in stages: the questions and checks for the type, then the file name, then the project's
// options, and last the event that does the export. Each refusal or cancelled dialog returns false
// before Hide, so the window stays open for another try.
bool TKSN_ExportWindow::Accept()
{
    const std::string type = GetSelectedType();
    if (type.empty() || !Project || !App) return false;
    TKSN_Project& p = *Project;
    // Some types carry their file format in brackets: "MOR (PZ2)" is saved with the extension PZ2,
    // while "OBJ" serves as its own extension.
    const std::string extension = type.find("(PZ2)") != std::string::npos ? std::string("PZ2") : type;
    FileName.clear();
    char title[512];
    std::snprintf(title, sizeof title, Lang.GetText(631), type.c_str());
    std::string defaultName;
    if (TKSN_Object* current = p.GetCurrentObject()) {
        // The extension is removed in place, so it works on a copy with room for the terminator
        // and the object keeps its name. An object called "ball.obj" suggests "ball" as the file
        // name.
        std::vector<char> name(std::strlen(current->GetName()) + 1);
        std::memcpy(name.data(), current->GetName(), name.size());
        RemoveExtensionFromFileName(name.data());
        defaultName = name.data();
    }
    auto is = [&](const char* name) { return QORstrcmpi(type.c_str(), name) == 0; };
    // Maps are exported without a file name being chosen here, so this type leaves before the save
    // dialog and before the options are stored.
    if (is("Maps")) {
        QOREvents_PushEvent(388);
        Hide();
        return true;
    }
    if (is("CR2")) {
        p.CR2AutoRig = Checked(AutoRigBox);
        p.CR2SaveNewOBJ = Checked(SaveNewOBJBox);
        p.CR2SetupFullBodyMorphs = Checked(FullBodyMorphsBox);
        // Auto-rigging without saving a new OBJ is allowed, but only after the user confirms it.
        if (p.CR2AutoRig && !p.CR2SaveNewOBJ &&
            !OS.MessageYesNo(Lang.GetText(1162), Lang.GetText(581), Lang.GetText(583), Lang.GetText(583)))
            return false;
        bool strengthsZero = true, deltasZero = true;
        ScanMorphs(CurrentMesh(), strengthsZero, deltasZero);
        // This question and the next have opposite conditions on the morphs. With both boxes
        // ticked exactly one of them is asked: this one if some strength and some delta are not
        // zero, the other if all strengths or all deltas are zero.
        if (p.CR2SaveNewOBJ && !deltasZero && !strengthsZero && !OS.MessageYesNo("%s", Lang.GetText(1164)))
            return false;
        if (p.CR2AutoRig && (deltasZero || strengthsZero) && !OS.MessageYesNo(Lang.GetText(1163), Lang.GetText(581)))
            return false;
    }
    if (is("MOR (PZ2)") && CurrentMorph()) {
        // The morph takes the typed name: one that stores as nothing would
        // leave a morph, and its morph union, without a name to find it by.
        // So does the channel: the pose file's dial and targets are keyed by
        // it, and a blank one leaves their key lines without one.
        const char* name = NameField->EditField->GetText();
        if (KSN_StoredName(name ? name : "").empty() || KSN_StoredName(GetChannel()).empty()) {
            OS.Message("%s", "Please enter a name.");
            return false;
        }
        // Nor may it take the name of another morph of the object, as the
        // object's morph manager does not let it: the two would share one
        // dial, and a figure written later would hold the other's target
        // filled with this morph's moves.
        if (NameTakenByAnotherMorph(CurrentMesh(), CurrentMorph(), name)) {
            OS.Message(Lang.GetText(1215), KSN_StoredName(name ? name : "").c_str());
            return false;
        }
    }
    bool ask = true;
    if (is("OBJ")) {
        // Counts the highlighted objects that have a mesh and that the project allows to be
        // affected. With two or more, a marker takes the place of a single path and no dialog
        // opens; with one or none, the user picks a file as usual.
        int highlighted = 0;
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(p.GetObjectList());
        if (objects)
            for (TKSN_Object* object : *objects)
                highlighted += object && object->Mesh && object->multiSelected && p.CanAffectObject(object);
        if (highlighted > 1) {
            FileName = MultipleMarker;
            ask = false;
        }
    } else if (is("Sculpted Prim")) {
        FileName = MultipleMarker;
        ask = false;
    }
    if (ask) {
        std::vector<char> path(DialogBufferSize, '\0'), folder(DialogBufferSize, '\0');
        std::snprintf(folder.data(), folder.size(), "%s", App->exportPath);
        // Cancelling leaves FileName empty, as it was cleared at the start, and the export folder
        // unchanged.
        if (!OS.ExecuteSaveFileDialog(path.data(), folder.data(), title, extension.c_str(), defaultName.c_str(), true))
            return false;
        std::snprintf(App->exportPath, sizeof App->exportPath, "%s", folder.data());
        FileName = path.data();
    }
    // These three are stored for whichever type reaches this point. Boxes that are hidden still
    // hold what Execute loaded, so they write back the same values.
    p.ExportMorphs = Checked(ExportMorphsBox);
    p.UseInternalNameforGroups = Checked(InternalNamesBox);
    p.CR2SetupFullBodyMorphs = Checked(FullBodyMorphsBox);
    Hide();
    if (is("OBJ")) {
        p.ExportVerticesOnly = Checked(VerticesOnlyBox);
        p.ExportGroups = Checked(ExportGroupsBox);
        p.ExportGroupsAsSeparateFiles = Checked(SeparateFilesBox);
        p.ExportChangedGroups = Checked(ChangedGroupsBox);
        QOREvents_PushEvent(389);
    } else if (is("Sculpted Prim")) {
        // This export has its own callback, so a complete event object is queued instead of a
        // command number.
        QOREvents_PushEvent(new TQOREvent(KSN_SecondLifeEvents, 0, 0));
    } else if (is("CR2")) {
        QOREvents_PushEvent(401);
    } else if (is("SelSet")) {
        QOREvents_PushEvent(390);
    } else if (is("MorSet")) {
        QOREvents_PushEvent(392);
    } else if (is("LaySet")) {
        QOREvents_PushEvent(394);
    } else if (is("MAT (PZ2)")) {
        QOREvents_PushEvent(399);
    } else if (is("MOR (PZ2)")) {
        if (TKSN_Morph* morph = CurrentMorph()) {
            const char* name = NameField->EditField->GetText();
            // The rename comes before the export event is queued, so the export meets the morph
            // under its new name. Passing the text through "%s" keeps a percent sign in a typed
            // name from being read as a format.
            morph->SetName("%s", name ? name : "");
            QOREvents_PushEvent(398);
            QOREvents_PushEvent(439);
        }
    }
    return true;
}

// Gives null while there is no main window, so callers must test the result.
TKSN_ImportWindow* KSN_GetImportWindow() { return MainWindow ? MainWindow->ImportWindow : nullptr; }

TKSN_ExportWindow* KSN_GetExportWindow()
{
    // The main window holds this one under a more general type, hence the cast. It gives null if
    // the window is absent or of another kind.
    return MainWindow ? dynamic_cast<TKSN_ExportWindow*>(MainWindow->ExportWindow) : nullptr;
}
