// Bringing image files into maps: a file as a new map, new pixels for an
// existing map, a file into the current map layer of a map; the notification
// after a whole map changed; the hint text of a material channel.
#include "KSN_Project.h"

#include "KSN_Layer.h"
#include "KSN_MapLayer.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Project_Maps_Internal.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORImage.h"
#include "QORLanguage.h"
#include "QORMaterialMapSource.h"
#include "QORString.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <wx/image.h>

namespace {

constexpr int kMapsChangedCommand = 434;
constexpr int kMapManagerCommand = 435;
constexpr int kRefreshLayerWindowCommand = 436;
constexpr int kRenamedText = 1221;
constexpr int kCreateLayerForAlphaText = 1643;
constexpr int kOtherChannelText = 597;

// The last path component, extension included.
std::string FileNamePart(const char* path)
{
    const std::string text = path ? path : "";
    const size_t slash = text.find_last_of("/\\");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// A mask that is absent or fully opaque carries nothing.
bool MaskIsOpaque(TQORImageMap& mask)
{
    const size_t bytes = mask.GetPixelBytes();
    const unsigned char* values = bytes ? mask.GetPixels() : nullptr;
    if (!values) return true;
    for (size_t i = 0; i < bytes; ++i)
        if (values[i] != 255) return false;
    return true;
}

void DropMask(TQORMaterialMapSource* map) { map->GetAlphaMask().SetDimensions(0, 0, 1); }

// Gives the map a free name after the file and tells the user when it had
// to differ from the file's name. With keepOwn the map's own present name
// does not count as taken, so a file of that name keeps it.
void NameAfterFile(TQORMaterialMapSource* map, const char* path, bool keepOwn)
{
    const std::string wanted = FileNamePart(path);
    std::vector<char> unique(KSN_NAME_BUFFER, '\0');
    if (keepOwn && wanted.size() < unique.size() && IsMapNameUnique(wanted.c_str(), map, nullptr))
        wanted.copy(unique.data(), wanted.size());
    else
        GetUniqueMapName(wanted.c_str(), unique.data());
    map->SetName("%s", unique.data());
    if (QORstrcmpi(unique.data(), wanted.c_str()) != 0)
        OS.WarningMessage(Lang.GetText(kRenamedText), wanted.c_str(), unique.data());
}

// With map layers a map's own pixels hold the composite of its layers and
// are made anew from them, so a picture put into the map alone would not
// last: it becomes the first layer's image instead, or the lowest shown
// layer's when the first is hidden (there it would stay out of sight).
void CopyIntoFirstLayer(TKSN_LayerGroup* layerRoot, TQORMaterialMapSource* map)
{
    TKSN_Thingy* first = layerRoot && layerRoot->items->Count() > 0 ? (*layerRoot->items)[0] : nullptr;
    auto* layer = dynamic_cast<TKSN_MapLayer*>(first);
    for (int i = 0; layerRoot && i < layerRoot->items->Count(); ++i)
        if (auto* shown = dynamic_cast<TKSN_MapLayer*>((*layerRoot->items)[i]); shown && !shown->IsHidden()) {
            layer = shown;
            break;
        }
    if (!layer) return;
    if (TQORMaterialMapSource* layerMap = map->GetMapLayer(layer, true)) {
        layerMap->Copy(map);
        layerMap->GetAlphaMask().Copy(&map->GetAlphaMask());
    }
    map->InvalidateResolvedMap();
}

void PushMapsChanged()
{
    QOREvents_PushEvent(kMapsChangedCommand);
    QOREvents_PushEvent(kMapManagerCommand);
}

} // namespace

bool TKSN_Project::IsMapPicture(const char* path)
{
    wxImage picture;
    return QORImage_LoadPicture(path, picture) && QORImage_IsMapSizeValid(picture.GetWidth(), picture.GetHeight());
}

TQORMaterialMapSource* TKSN_Project::ImportMap(const char* path)
{
    KSN_MapsApp_CleanTemporaryMemory();
    TQORMaterialMapSource* map = CreateMapSource();
    if (!path || !map->ImportFile(path)) {
        Maps->items->Remove(map);
        delete map;
        return nullptr;
    }

    TKSN_LayerGroup* layerRoot = MapLayers ? MapLayers->GetRootLayerGroup() : nullptr;
    if (!layerRoot || layerRoot->GetAllLayers().empty()) {
        if (MaskIsOpaque(map->GetAlphaMask())) DropMask(map);
        if (map->HasAlphaMask()) {
            if (layerRoot && OS.MessageYesNo("%s", Lang.GetText(kCreateLayerForAlphaText))) {
                TKSN_LayerDefinition* layer = layerRoot->CreateNewLayer();
                if (layer) {
                    layer->SetName("Background");
                    layerRoot->SetCurrentLayer(layer);
                }
                OnMapLayerChanged();
                OnAllViewportsChanged();
                QOREvents_PushEvent(kRefreshLayerWindowCommand);
            } else {
                DropMask(map);
            }
        }
    }

    NameAfterFile(map, path, false);
    map->SetMapFileName(path);

    CopyIntoFirstLayer(layerRoot, map);

    PushMapsChanged();
    return map;
}

bool TKSN_Project::ReplaceMap(TQORMaterialMapSource* map, const char* path)
{
    if (!map || !path || !map->ImportFile(path)) return false;
    if (map->GetHeight() != 0) map->SetAspect(float(map->GetWidth()) / float(map->GetHeight()));
    OnWholeMapChanged(map);
    map->SetMapFileName(path);
    // The other layers take the new size when the map is next composed.
    CopyIntoFirstLayer(MapLayers ? MapLayers->GetRootLayerGroup() : nullptr, map);
    OnMapTopologyChanged();
    PushMapsChanged();
    return true;
}

TQORMaterialMapSource* TKSN_Project::ImportMapIntoCurrentLayer(TQORMaterialMapSource* map, const char* path)
{
    if (!map || !path) return nullptr;
    KSN_MapsApp_CleanTemporaryMemory();
    TKSN_LayerGroup* root = MapLayers ? MapLayers->GetRootLayerGroup() : nullptr;
    if (!root) return nullptr;
    auto* layer = dynamic_cast<TKSN_MapLayer*>(__GetThingyFromID(root->GetCurrentLayerID()));
    if (!layer) {
        layer = root->items->Count() > 0 ? dynamic_cast<TKSN_MapLayer*>((*root->items)[0]) : nullptr;
        if (!layer) return nullptr;
        root->SetCurrentLayer(layer);
    }

    // A file that is no picture leaves no trace: an undo step recorded for it
    // would undo nothing and empty the redo list.
    if (!IsMapPicture(path)) return nullptr;
    // A layer image made here is recorded as made, empty: otherwise Undo
    // could not take the picture back out of that layer.
    TQORMaterialMapSource* layerMap = map->GetMapLayer(layer, true);
    if (!layerMap) return nullptr;
    SetupUndoForMapEdit(layerMap, false);
    // The map takes the file's name and file name below; its own record in
    // the same step gives them back.
    SetupUndoForMapEdit(map, true);
    if (!layerMap->ImportFile(path)) return nullptr;
    if (layerMap->GetWidth() != map->GetWidth() || layerMap->GetHeight() != map->GetHeight())
        layerMap->Resize(map->GetWidth(), map->GetHeight());

    // Importing Skin.png into the layer of map Skin.png keeps its name.
    NameAfterFile(map, path, true);
    map->SetMapFileName(path);
    map->InvalidateResolvedMap();
    OnAllViewportsChanged();
    PushMapsChanged();
    return map;
}

void TKSN_Project::OnWholeMapChanged(TQORMaterialMapSource* map)
{
    if (map) map->OnWholeMapChanged();
    std::unique_ptr<TQORNewStaticList<TKSN_Mesh*>> meshes(GetMeshList());
    for (TKSN_Mesh* mesh : *meshes)
        if (mesh) mesh->InvalidateAllInOSpace();
}

void TKSN_Project::GetChannelHint(char* buffer, const char* name, int size)
{
    if (!buffer || size <= 0) return;
    static const struct {
        const char* Name;
        int Text;
    } hints[] = {{"Color", 588},    {"Bump", 590},     {"Transparency", 594},
                 {"Displacement", 604}, {"Ambient", 602}, {"Specular", 596}};
    const char* channel = name ? name : "";
    for (const auto& hint : hints)
        if (QORstrcmpi(channel, hint.Name) == 0) {
            std::snprintf(buffer, size_t(size), "%s", Lang.GetText(hint.Text));
            return;
        }
    std::snprintf(buffer, size_t(size), "%s\n%s", channel, Lang.GetText(kOtherChannelText));
}
