// The application object: construction, destruction, search paths, file-dialog
// wildcards and the small functions beside it.
//
// Index: [SECTION] Globals, [SECTION] Construction and destruction,
// [SECTION] Accessors, [SECTION] Search paths, [SECTION] File-dialog types,
// [SECTION] Small functions

#include "KSN_Application.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "KSN_Application_Internal.h"
#include "KSN_BrushLibrary.h"
#include "KSN_ToolList.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORListGuard.h"
#include "QORMemory.h"
#include "QORString.h"
#include "QORTablet.h"

namespace fs = std::filesystem;

// [SECTION] Globals

TKSN_Application* App = nullptr;
int32_t CurrentIndexForMultiFileDialog = -1;
float* ViewportMatrices[4] = {};

// Returns true only when the whole text fitted; a longer one is cut and still NUL-terminated. With
// size 4, "abc" is copied whole, while "abcd" is stored as "abc" and the result is false. A null
// src counts as an empty text.
bool KSN_CopyText(char* dst, size_t size, const char* src)
{
    if (!dst || size == 0) return false;
    const char* s = src ? src : "";
    size_t n = std::strlen(s);
    bool whole = n < size;
    if (!whole) n = size - 1;
    std::memcpy(dst, s, n);
    dst[n] = 0;
    return whole;
}

namespace {

// Pen pressure reads the two tablet settings from the application object.
void TabletSettingsFromApplication(float& sensitivity, float& cutoff)
{
    // With no application object the caller's two values stay as they were.
    if (!App) return;
    sensitivity = App->tabletSensitivity;
    cutoff = App->tabletCutoff;
}

} // namespace

// [SECTION] Construction and destruction

TKSN_Application::TKSN_Application(const char* name)
{
    if (App) {
        OS.ErrorMessage("Only one instance of TKSN_Application is allowed");
        OS.Exit(1);
    }
    // App is set before the members are filled, so code that reads it during the rest of the
    // constructor sees a partly built object.
    App = this;
    saveTimer.Start();

    KSN_CopyText(applicationName, sizeof applicationName, name);
    // The settings file name is built from userDataPath, so this must come before LoadSettings.
    TOS::CreateApplicationDataFolder(userDataPath, nullptr, sizeof userDataPath);

    ClearCustomProgressMessage();
    emptyMaterial = KSN_NewMaterial("__KSN_EMPTY__");
    paintDepthBuffer = KSN_NewDepthBuffer(1);
    viewDepthBuffer = KSN_NewDepthBuffer(0);

    GlobalSearchPaths = new TKSN_SearchPaths;
    DocumentSearchPaths = new TKSN_SearchPaths;
    const std::string main = OS.GetMainPath();
    // The four folders get their defaults before LoadSettings, so a value it assigns to them wins.
    KSN_CopyText(importPath, sizeof importPath, (main + "Objects/").c_str());
    KSN_CopyText(exportPath, sizeof exportPath, (main + "Objects/").c_str());
    KSN_CopyText(imagesPath, sizeof imagesPath, (main + "Images/").c_str());
    KSN_CopyText(projectsPath, sizeof projectsPath, (main + "Projects/").c_str());

    LoadSettings();
    // The greeting depends on the loaded count, so it has to be tested before the count is raised.
    if (runCount == 0) OS.Message("%s", Lang.GetText(413));
    // Saturates: a count at its limit must not overflow on the next start.
    if (runCount < INT32_MAX) ++runCount;

    KSN_CopyText(autoSaveFileName, sizeof autoSaveFileName,
                 QORFormat("%s%s.%s", userDataPath, Lang.GetText(418), "Kestrune").c_str());
    SaveSettings();

    currentTool = previousTool = lastNonNavigationTool = nullptr;
    CreateToolLists();

    GlobalSearchPaths->AddPath((main + "Data/").c_str(), false);

    QORglutWigits_SetThemeToBlue();
    QORglutWigits_SetFontToArial();

    CreateFileTypeLists();

    brushImageLibrary = new TKSN_BrushImageTreeGroup;
    brushImageLibrary->SetName("Images");
    brushImageLibrary->RegisterForLookup();
    brushShapeLibrary = new TKSN_BrushImageTreeGroup;
    brushShapeLibrary->SetName("Shapes");
    brushShapeLibrary->RegisterForLookup();

    viewportLayout = 5;
    for (int i = 0; i < 4; ++i) {
        viewports[i] = KSN_NewViewport();
        // This is a borrowed pointer into the viewport, so the destructor nulls it together with
        // the viewport.
        ViewportMatrices[i] = KSN_GetViewportMatrix(viewports[i]);
    }
    // ResetViewports skips null viewports, so it has to follow the loop that makes them.
    ResetViewports();

    // Registered last, so the tablet code reads its settings from a finished object; the
    // destructor takes the function back first.
    QORTablet_SetSettingsSource(TabletSettingsFromApplication);
}

TKSN_Application::~TKSN_Application()
{
    QORTablet_SetSettingsSource(nullptr);

    KSN_ResizeDepthBuffer(paintDepthBuffer, 0, 0);
    KSN_ResizeDepthBuffer(viewDepthBuffer, 0, 0);
    PaintGridClean();
    CleanAffectedLists();
    CleanAllLargeTempMemory();
    DestroyTemporaryMemory();

    KSN_DeleteDepthBuffer(paintDepthBuffer);
    KSN_DeleteDepthBuffer(viewDepthBuffer);
    paintDepthBuffer = viewDepthBuffer = nullptr;
    for (int i = 0; i < 4; ++i) {
        KSN_DeleteViewport(viewports[i]);
        viewports[i] = nullptr;
        ViewportMatrices[i] = nullptr;
    }

    // Saved while the tool lists, search paths, file-type lists and brush libraries still exist;
    // they are deleted below.
    SaveSettings();

    if (environmentMesh && environmentMeshDeleter) environmentMeshDeleter(environmentMesh);
    environmentMesh = nullptr;

    DeleteToolLists();

    GlobalSearchPaths->DeleteAll();
    DocumentSearchPaths->DeleteAll();
    delete GlobalSearchPaths;
    delete DocumentSearchPaths;
    GlobalSearchPaths = DocumentSearchPaths = nullptr;

    DeleteFileTypeLists();

    delete brushImageLibrary;
    delete brushShapeLibrary;
    brushImageLibrary = brushShapeLibrary = nullptr;

    KSN_DeleteMaterial(emptyMaterial);
    emptyMaterial = nullptr;

    // App is cleared last, so the clean-up calls above can still reach the object through it.
    if (App == this) App = nullptr;
}

// [SECTION] Accessors

void TKSN_Application::SetCustomProgressMessage(const char* text)
{
    KSN_CopyText(customProgressMessage, sizeof customProgressMessage, text);
}

void TKSN_Application::ClearCustomProgressMessage() { SetCustomProgressMessage(Lang.GetText(227)); }

void TKSN_Application::SetAllMouseWheelDudesToFalse()
{
    std::fill(std::begin(mouseWheelModes), std::end(mouseWheelModes), false);
}

// [SECTION] Search paths

TKSN_SearchPath::TKSN_SearchPath() { SetName("TKSN_SearchPath"); }

// The first equal entry ends the search and keeps its own recursive flag, even when this call
// passes a different one.
void TKSN_SearchPaths::AddPath(const char* folder, bool recursive)
{
    if (!folder || !*folder) return;
    TQORListGuard guard("TKSN_SearchPathPtr", "sp", "GlobalSearchPaths");
    for (int i = 0; i < Count(); ++i) {
        guard.Visit(i);
        if (QORstrcmpi((*this)[i]->path, folder) == 0) return;
    }
    AddUnlistedPath(folder, recursive);
}

// The longest folder accepted is two characters shorter than the field, which leaves room for an
// added "/" and the NUL. The list owns the new entry until DeleteAll.
TKSN_SearchPath* TKSN_SearchPaths::AddUnlistedPath(const char* folder, bool recursive)
{
    if (!folder || !*folder) return nullptr;
    // A folder that does not fit the field (with its "/") would be stored
    // cut, naming some other folder: refuse it instead.
    if (std::strlen(folder) + 2 > sizeof TKSN_SearchPath::path) return nullptr;
    auto* entry = new TKSN_SearchPath;
    KSN_CopyText(entry->path, sizeof entry->path, folder);
    AddLastSlashIfNecessary(entry->path);
    entry->recursive = recursive;
    Add(entry);
    return entry;
}

void TKSN_SearchPaths::AddPathFromFileName(const char* file, bool recursive)
{
    if (!file) return;
    // The folder part cannot be longer than the file text, so a buffer of that length plus the NUL
    // is enough. The helper writes a C string, so the size is cut back to the real text
    // afterwards.
    std::string folderPart(std::strlen(file) + 1, '\0');
    GetPathFromFileName(folderPart.data(), file);
    folderPart.resize(std::strlen(folderPart.c_str()));
    if (folderPart.empty()) return;
    AddPath(folderPart.c_str(), recursive);
}

bool TKSN_SearchPaths::LocateFile(char* path, bool ask)
{
    if (!path || !*path) return false;
    const size_t length = std::strlen(path) + 1;
    std::string folder(length, '\0'), name(length, '\0');
    SeperateFileName(path, folder.data(), name.data());
    folder.resize(std::strlen(folder.c_str()));
    name.resize(std::strlen(name.c_str()));

    // A bare file name has no folder to list, so it goes on to the search below even if it exists
    // in the current folder.
    if (TOS::FileExists(path) && !folder.empty()) {
        AddPath(folder.c_str(), false);
        return true;
    }
    TQORListGuard guard("TKSN_SearchPathPtr", "sp", "GlobalSearchPaths");
    for (int i = 0; i < Count(); ++i) {
        guard.Visit(i);
        TKSN_SearchPath* sp = (*this)[i];
        std::string found;
        // The search uses the name alone, without the folder given in path. The first folder with
        // a match wins, and a result too long for the caller's buffer is passed over in favour of
        // the next folder.
        if (TOS::FindFile(name.c_str(), sp->path, found, sp->recursive) && found.size() < TOS_PATH_BUFFER) {
            KSN_CopyText(path, TOS_PATH_BUFFER, found.c_str());
            return true;
        }
    }
    if (ask) {
        char emptyFolder[TOS_PATH_BUFFER] = {};
        if (OS.LocateFile(path, emptyFolder)) {
            // The folder the user chose is listed, so other files beside it are found later
            // without asking.
            AddPathFromFileName(path, false);
            return true;
        }
    }
    return false;
}

void TKSN_SearchPaths::DeleteAll()
{
    for (TKSN_SearchPath* sp : *this) delete sp;
    Clear();
}

bool TKSN_Application::LocateFile(char* path)
{
    if (!path) return false;
    std::error_code ec;
    // This changes the working directory of the whole process and leaves it changed. With the
    // error code a failure does not throw, and the search goes on from the current directory.
    fs::current_path(OS.GetMainPath(), ec);
    if (TOS::FileExists(path)) return true;
    // Asking is off here, so the user is asked at most once, and a folder chosen then goes into
    // DocumentSearchPaths.
    if (GlobalSearchPaths->LocateFile(path, false)) return true;
    return DocumentSearchPaths->LocateFile(path, true);
}

// [SECTION] File-dialog types

void TKSN_Application::GetFileDialogDescription(char* out, TQORNewStaticList<char*>* types,
                                                const char* allTypesCaption, int32_t outSize)
{
    if (!out || outSize < 1) return;
    std::string text;
    const int count = types ? types->Count() : 0;
    if (allTypesCaption) {
        text += allTypesCaption;
        text += "|";
        TQORListGuard guard("char *", "Type", "Types");
        for (int i = 0; i < count; ++i) {
            guard.Visit(i);
            text += QORFormat("*.%s;", (*types)[i]);
        }
        text += "|";
    }
    // The preferred type is written first and skipped in the loop. With types A and B, caption
    // "All" and index 1, the text is "All|*.A;*.B;|B Files|*.B|A Files|*.A||". An index outside
    // the list keeps the list order.
    const int first = CurrentIndexForMultiFileDialog;
    auto entry = [&](int i) { text += QORFormat("%s Files|*.%s|", (*types)[i], (*types)[i]); };
    if (first >= 0 && first < count) entry(first);
    TQORListGuard guard("char *", "Type", "Types");
    for (int i = 0; i < count; ++i) {
        guard.Visit(i);
        if (i != first) entry(i);
    }
    text += "|";
    KSN_CopyText(out, size_t(outSize), text.c_str());
}

void TKSN_Application::GetFileDialogDescriptionForAllImportImageFileTypes(char* out, int32_t outSize)
{
    GetFileDialogDescription(out, importImageTypes, "All Image Files", outSize);
}

void TKSN_Application::GetFileDialogDescriptionForAllExportImageFileTypes(char* out, int32_t outSize)
{
    // The null caption leaves out the combined entry, so each type is offered on its own.
    GetFileDialogDescription(out, exportImageTypes, nullptr, outSize);
}

void TKSN_Application::CreateFileTypeLists()
{
    exportImageTypes = new TQORNewStaticList<char*>;
    exportFileTypes = new TQORNewStaticList<char*>;
    exportFileTypeNames = new TQORNewStaticList<char*>;
    importImageTypes = new TQORNewStaticList<char*>;
    importFileTypes = new TQORNewStaticList<char*>;
    importFileTypeNames = new TQORNewStaticList<char*>;
}

void TKSN_Application::DeleteFileTypeLists()
{
    // Addresses of the members are used so that each pointer can be nulled in place, and a list
    // that is already null is skipped. The texts are released with QORfree, so whoever adds one
    // must allocate it with QORalloc.
    for (TQORNewStaticList<char*>** list : {&exportImageTypes, &exportFileTypes, &exportFileTypeNames,
                                            &importImageTypes, &importFileTypes, &importFileTypeNames}) {
        if (!*list) continue;
        for (char* text : **list) QORfree(text);
        delete *list;
        *list = nullptr;
    }
}

// [SECTION] Small functions

float GetFadeByAngleFactor(float threshold, float cosLimit, const float* a, const float* b)
{
    float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    // Squaring drops the sign, so opposite vectors count like parallel ones, and threshold is
    // compared with the squared cosine.
    float d = dot * dot;
    if (threshold > d) return 0.0f;
    // Keeps the division by 1 - threshold away from zero when threshold is 1.
    if (threshold > 0.9999f) threshold = 0.9999f;
    // Near 1 the last divisor would approach zero, so the fade becomes a plain step at threshold.
    if (cosLimit >= 0.9999f) return 1.0f;
    float c2 = cosLimit * cosLimit;
    // With threshold 0.25, cosLimit 0.5 and a dot product of 0.8, d is 0.64, so 0.39 / 0.75 =
    // 0.52, and divided by 1 - 0.0625 this gives about 0.555. Parallel vectors would give about
    // 1.07, which is held at 1.
    float r = (d - threshold) / (1.0f - threshold) / (1.0f - c2 * c2);
    if (r > 1.0f) return 1.0f;
    return std::max(r, 0.0f);
}

void TKSN_Application_AddDisabledInModelerHint(TQORThingy* thingy)
{
    if (!thingy) return;
    // The new text is built in a string of its own before SetHint replaces the hint it was read
    // from. Each call adds another line in front, so call this once per thingy.
    std::string hint = QORFormat("- %s -\n%s", Lang.GetText(571), thingy->GetHint());
    // Passed through "%s" so that a percent sign in the hint is not read as a conversion.
    thingy->SetHint("%s", hint.c_str());
}
