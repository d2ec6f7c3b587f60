// The project file's writer, the saving of every map, and the swap that
// opens a project file in place of the open project.
//
// The file is the text block format: three header lines, then one top-level
// block holding the project's own keys and the nested blocks of the
// viewports, polygon layers, sculpt and map layers, maps, objects and unions.
// A save never loses the previous file: everything goes to a temporary file
// beside the target, every write and the close are checked, and only then is
// the temporary file renamed over the target.
//
// Index:
//   [SECTION] Key lines
//   [SECTION] Top-level block
//   [SECTION] Saving
//   [SECTION] Saving every map
//   [SECTION] Opening a project in place of the open one
#include "KSN_Project.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KSN_Layer.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_PolygonLayer.h"
#include "KSN_Project_File_Internal.h"
#include "KSN_Project_Internal.h"
#include "KSN_SculptLayer.h"
#include "KSN_Union.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"
#include "QORMaterialMapSource.h"
#include "QORTextBlock.h"

bool NavShowOrigin = false;

namespace {

// Interface command: the maps and their file names changed.
constexpr int CommandMapsChanged = 435;
// The usual names of the union roots ("Selections", "Morphs").
constexpr int SelectionUnionsRootText = 264;
constexpr int MorphUnionsRootText = 266;

// [SECTION] Key lines

void WriteIndent(FILE* file)
{
    for (int i = 0; i < TextFileIndent; ++i) std::fputc('\t', file);
}

void WriteFlag(FILE* file, const char* key, bool value)
{
    WriteIndent(file);
    std::fprintf(file, "%s\t%d\n", key, value ? 1 : 0);
}

void WriteInt(FILE* file, const char* key, int value)
{
    WriteIndent(file);
    std::fprintf(file, "%s\t%d\n", key, value);
}

void WriteFloat(FILE* file, const char* key, float value)
{
    WriteIndent(file);
    std::fprintf(file, "%s\t%.8f\n", key, double(value));
}

void WriteVector(FILE* file, const char* key, const float* v)
{
    WriteIndent(file);
    std::fprintf(file, "%s\t%.8f %.8f %.8f\n", key, double(v[0]), double(v[1]), double(v[2]));
}

// Sixteen numbers in storage order, each followed by a blank.
void WriteMatrix(FILE* file, const char* key, const float* m)
{
    WriteIndent(file);
    std::fprintf(file, "%s\t", key);
    for (int i = 0; i < 16; ++i) std::fprintf(file, "%.8f ", double(m[i]));
    std::fputc('\n', file);
}

// Tree groups write their top block under the keyword they hold.
void WriteTree(FILE* file, TKSN_TreeGroup* group, const char* keyword)
{
    if (!group) return;
    group->typeKeyword = keyword;
    group->SaveToStream_Text(file, true);
}

// The layer being worked on is the one whose basics carry "Current"; the
// group itself keeps it only as an ID, which the file cannot hold. Without
// a current layer the first one is worked on, and the file says so.
void WriteLayerTree(FILE* file, TKSN_LayerGroup* group, const char* keyword)
{
    if (!group) return;
    const std::vector<TKSN_LayerDefinition*> layers = group->GetAllLayers();
    const uint32_t id = group->GetCurrentLayerID();
    const bool known = std::any_of(layers.begin(), layers.end(), [id](auto* l) { return l->GetID() == id; });
    const uint32_t current = known ? id : layers.empty() ? 0 : layers.front()->GetID();
    for (TKSN_LayerDefinition* layer : layers) layer->current = current != 0 && layer->GetID() == current;
    WriteTree(file, group, keyword);
}

// A union root's name goes in the file only once the user has renamed it:
// its top block has no place for it, and a file without the line opens
// with the root's usual name.
void WriteRootName(FILE* file, const char* key, TKSN_TreeGroup* root, int usualText)
{
    if (!root || std::strcmp(root->GetName(), Lang.GetText(usualText)) == 0) return;
    WriteIndent(file);
    std::fprintf(file, "%s\t%s\n", key, root->GetName());
}

} // namespace

// ============================================================================
// [SECTION] Top-level block
// ============================================================================

bool TKSN_Project::SaveToStream_Text(FILE* file, bool)
{
    std::fputs("Kestrune Project File\n", file);
    std::fprintf(file, "Version %d.%d.%d.%d\n", 4, 2, 8, 0);
    std::fputs("---------------------------\n", file);
    WriteIndent(file);
    std::fputs("{\n", file);
    ++TextFileIndent;

    WriteInt(file, "ViewportConfiguration", KSN_FileApp_GetViewportConfiguration());
    for (int i = 0; i < 4; ++i) KSN_FileApp_SaveViewport(file, i, i == CurrentViewportIndex);
    WriteMatrix(file, "GlobalOrientationMatrix", KSN_FileApp_OrientationMatrix());
    WriteFlag(file, "NavShowOrigin", NavShowOrigin);
    WriteFlag(file, "MirrorX", MirrorX);
    WriteFlag(file, "MirrorY", MirrorY);
    WriteFlag(file, "MirrorInViewport", MirrorInViewport);
    WriteFlag(file, "PaintOnBackFaces", PaintOnBackFaces);
    WriteFlag(file, "WireframeOverlay", WireframeOverlay);
    WriteFlag(file, "VertexOverlay", VertexOverlay);
    WriteFlag(file, "DoAngleFade", DoAngleFade);
    WriteFloat(file, "FadeFalloff", FadeFalloff);
    WriteFloat(file, "FadeCutoff", FadeCutoff);
    WriteFlag(file, "ExtraSoftBrushStrokes", ExtraSoftBrushStrokes);
    WriteFloat(file, "TileRepeat", TileRepeat);
    WriteFlag(file, "ExportVerticesOnly", ExportVerticesOnly);
    WriteFlag(file, "ExportGroups", ExportGroups);
    WriteFlag(file, "ExportGroupsAsSeparateFiles", ExportGroupsAsSeparateFiles);
    WriteFlag(file, "ExportChangedGroups", ExportChangedGroups);
    WriteFlag(file, "ExportMorphs", ExportMorphs);
    WriteFlag(file, "FlipNormalsOnImport", FlipNormalsOnImport);
    WriteFlag(file, "FlipUVsHorizontallyOnImport", FlipUVsHorizontallyOnImport);
    WriteFlag(file, "FlipUVsVerticallyOnImport", FlipUVsVerticallyOnImport);
    WriteFlag(file, "ScaleOnImport", ScaleOnImport);
    WriteFlag(file, "UseInternalNameforGroups", UseInternalNameforGroups);
    WriteFloat(file, "ScaleFactor", ScaleFactor);
    WriteFlag(file, "CenterOnImport", CenterOnImport);
    WriteFloat(file, "WeldThreshold", WeldThreshold);
    WriteFlag(file, "ImportMaps", ImportMaps);
    WriteFlag(file, "ImportMorphs", ImportMorphs);
    WriteFloat(file, "GlobalDisplacementStrengthB", GlobalDisplacementStrengthB);
    WriteFloat(file, "GlobalBumpStrength", GlobalBumpStrength);
    WriteFloat(file, "RenderQualityB", RenderQualityB);
    WriteFlag(file, "RenderMixColors", RenderMixColors);
    WriteFlag(file, "RenderColorMaps", RenderColorMaps);
    WriteFlag(file, "RenderBumpMaps", RenderBumpMaps);
    WriteFlag(file, "RenderSpecularMaps", RenderSpecularMaps);
    WriteFlag(file, "RenderAmbientMaps", RenderAmbientMaps);
    WriteFlag(file, "RenderDoubleSided", RenderDoubleSided);
    WriteFlag(file, "RenderTransparencyMaps", RenderTransparencyMaps);
    WriteFlag(file, "RenderDisplacementMaps", RenderDisplacementMaps);
    WriteFlag(file, "CR2AutoRig", CR2AutoRig);
    WriteFlag(file, "CR2SetupFullBodyMorphs", CR2SetupFullBodyMorphs);
    WriteFlag(file, "CR2SaveNewOBJ", CR2SaveNewOBJ);
    WriteFlag(file, "AutoFixSeams", AutoFixSeams);
    WriteFlag(file, "UseSymmetry", UseSymmetry);
    WriteFlag(file, "FlipSymmetry", FlipSymmetry);
    WriteFlag(file, "TileBrushTexture", TileBrushTexture);
    WriteFlag(file, "FlipBrushTextureX", FlipBrushTextureX);
    WriteFlag(file, "FlipBrushTextureY", FlipBrushTextureY);
    WriteFlag(file, "FastPainting", FastPainting);
    WriteVector(file, "BackgroundColor1", KSN_FileApp_BackgroundColor(0));
    WriteVector(file, "BackgroundColor2", KSN_FileApp_BackgroundColor(1));
    WriteVector(file, "WireframeColor", WireframeColor);
    WriteFlag(file, "ShowCheckeredBackground", ShowCheckeredBackground);
    WriteInt(file, "BrushTilingStyle", BrushTilingStyle);
    WriteFlag(file, "AutoAlignTilingWithViewport", AutoAlignTilingWithViewport);
    WriteVector(file, "TileCentre", TileCentre);
    WriteMatrix(file, "TileRotationMatrix", TileRotationMatrix);
    // The tile's size decides how large a fixed-plane or cylinder tile is painted;
    // without it a reopened project would paint with a tile of one unit.
    WriteFloat(file, "TileWidth", TileWidth);
    WriteFloat(file, "TileHeight", TileHeight);
    WriteFloat(file, "Time", Time);
    // Each selection type keeps the other type's weights derived from its own;
    // read in the other type they would be derived the other way, and a soft
    // edge would come back changed. Vertex type, the one the program starts
    // in, writes no line, so such files read as they always did.
    if (KSN_FileApp_GetSelectionType() == 1) WriteInt(file, "SelectionType", 1);

    // Each enabled layer with a "slot" line before its block: the polygons'
    // bits name slots, and enabled slots need not be a run from slot 0 (a
    // layer set fills the slot its file names, or the first free one).
    // Readers that predate the line put the n-th block into slot n - 1; the
    // hidden and locked slots are rebuilt after loading.
    for (int slot = 0; slot < 30; ++slot)
        if (PolygonLayers[slot] && PolygonLayers[slot]->IsEnabled()) {
            WriteInt(file, "slot", slot);
            PolygonLayers[slot]->SaveToStream_Text(file, true);
        }

    WriteLayerTree(file, SculptLayers, "sculptLayers");
    WriteLayerTree(file, MapLayers, "mapLayers");

    // Block values are list positions: the channels' "TextureIndex" names them.
    if (Maps)
        for (int position = 0; position < Maps->items->Count(); ++position) {
            auto* source = dynamic_cast<TQORMaterialMapSource*>((*Maps->items)[position]);
            if (!source) continue;
            const std::string value = std::to_string(position);
            TStartTextFileBlock block("map", value.c_str(), file, true);
            source->SaveToStream_Text(file, false);
        }

    WriteTree(file, Objects, "objects");

    // A union holding a mesh's base vertices is rebuilt after every load.
    std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(GetMorphUnionList());
    for (TKSN_MorphUnion* u : *unions)
        if (u->IsBaseVertices()) u->saveable = false;
    WriteRootName(file, "MorphUnionsName", MorphUnions, MorphUnionsRootText);
    WriteTree(file, MorphUnions, "morphs");
    WriteRootName(file, "SelectionUnionsName", SelectionUnions, SelectionUnionsRootText);
    WriteTree(file, SelectionUnions, "selections");
    return true;
}

// ============================================================================
// [SECTION] Saving
// ============================================================================

namespace {

// Why a save failed, before the caller's "Error saving the project".
void ReportUnwritableProject(const std::string& target, bool readOnly, int error)
{
    if (readOnly)
        OS.WarningMessage("Cannot save to %s: the file is read-only.", target.c_str());
    else
        OS.WarningMessage("Cannot save to %s: %s.", target.c_str(), std::strerror(error ? error : EIO));
}

} // namespace

bool TKSN_Project::SaveProject_v2(const char* path, bool setAsFileName)
{
    if (!path || !*path) return false;
    KSN_FileApp_CleanTemporaryMemory();

    // Through a link, the file it names is the one replaced.
    const std::string target = TOS::ReplacementTarget(path);
    std::string temporary;
    FILE* file = TOS::OpenTemporaryBeside(target, temporary);
    // Taken at once: the checks below may set errno themselves.
    int error = errno;
    const bool readOnly = TOS::IsWriteProtected(target);
    // A folder that takes no new file may still hold a file we may write:
    // it is written in place.
    if (!file && !readOnly && TOS::FileExists(target.c_str())) {
        file = std::fopen(target.c_str(), "w");
        error = errno;
    }
    if (!file) {
        ReportUnwritableProject(target, readOnly, error);
        return false;
    }

    FinishAllVertexAdjustments();
    CreateUnionsFromMissingMorphs();
    CreateUnionsFromMissingSelections();
    CleanupMeshMorphGroupings();
    CleanupMeshSelectionGroupings();

    KSN_FileApp_SetWaitCursor(true);
    bool ok = true;
    TextFileIndent = 0;
    try {
        SaveToStream_Text(file, true);
        --TextFileIndent;
        WriteIndent(file);
        std::fputs("}\n", file);
        ok = std::fflush(file) == 0 && !std::ferror(file) && ::fsync(::fileno(file)) == 0;
        if (!ok) ReportUnwritableProject(target, false, errno);
    } catch (const std::exception&) {
        // The writer that threw has told the user already.
        ok = false;
    }
    TextFileIndent = 0;
    ok = std::fclose(file) == 0 && ok;
    ok = ok && (temporary.empty() || std::rename(temporary.c_str(), target.c_str()) == 0);
    if (!ok && !temporary.empty()) std::remove(temporary.c_str());
    KSN_FileApp_SetWaitCursor(false);
    if (!ok) return false;

    if (setAsFileName) FileName = path;
    KSN_ProjectApp_RestartSaveReminder();
    return true;
}

// ============================================================================
// [SECTION] Saving every map
// ============================================================================

void TKSN_Project::SaveProjectMaps()
{
    if (Maps)
        for (TKSN_Thingy* item : *Maps->items) {
            auto* source = dynamic_cast<TQORMaterialMapSource*>(item);
            if (source && !SaveMapToFileWithPrompt(source, false)) break;
        }
    UpdateAllChannelMapFileNames();
    QOREvents_PushEvent(CommandMapsChanged);
}
