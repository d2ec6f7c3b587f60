// What start-up connects below the shell and the document. It lives in the
// top library rather than in the executable so that tests which build the
// application (the undo soak) register exactly what the program does.
#include "KSN_StartupConnections.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/wx.h>

#include "KSN_Application.h"
#include "KSN_GuiGraphics.h"
#include "KSN_Gui_MainWindow.h"
#include "KSN_Gui_MaterialEditor.h"
#include "KSN_Gui_TilePresets.h"
#include "KSN_Mesh.h"
#include "KSN_MeshRoot.h"
#include "KSN_Object.h"
#include "KSN_MaxExchange.h"
#include "KSN_MessageHooks.h"
#include "KSN_OpenGLTest.h"
#include "KSN_ObjProjectHooks.h"
#include "KSN_Project.h"
#include "KSN_RendererHooks.h"
#include "KSN_Startup_Services.h"
#include "KSN_Tool.h"
#include "KSN_Viewport.h"
#include "KSN_ViewportPanel.h"
#include "KSN_Undo.h"
#include "KSN_WX.h"
#include "KestruneEvents.h"
#include "OS.h"
#include "OverlayWorkhorse.h"
#include "QOREvents.h"
#include "QORGL.h"
#include "QORLanguage.h"
#include "QORImageMap.h"
#include "QORLookupTables.h"
#include "QORMaterialMapSource.h"
#include "QORMemory.h"
#include "QORString.h"
#include "QORThreads.h"
#include "QORVirtualMemory.h"
#include "QORglut.h"

#include "KSN_Gui_MaterialEditor.h"
#include "KSN_ViewportPanel.h"

// The geometry, scene and materials libraries sit below the shell and the
// document, so what they need of the application and the project reaches them
// through callbacks registered here. Each looks App/Project up on every call.
void Kestrune_ConnectLowerLayers()
{
    KSN_RegisterViewportOctreeServices();
    TKSN_ViewportProjectHooks viewportHooks;
    viewportHooks.GetObjectList = []() {
        std::vector<TKSN_Object*> objects;
        if (!Project) return objects;
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> list(Project->GetObjectList());
        if (list)
            for (int i = 0; i < list->Count(); ++i) objects.push_back((*list)[i]);
        return objects;
    };
    viewportHooks.CanAffectObject = [](TKSN_Object* object) { return Project && Project->CanAffectObject(object); };
    KSN_SetViewportProjectHooks(viewportHooks);

    TKSN_RendererProjectHooks renderer;
    renderer.GetSpecialDisplayMode = []() { return Project ? Project->GetSpecialDisplayMode() : 0; };
    renderer.DoUseSymmetry = [](TKSN_MeshRoot* mesh) { return Project && Project->DoUseSymmetry(mesh); };
    renderer.IsSelecting = []() { return Project && Project->IsSelecting(); };
    renderer.DoFlashSelection = []() { return Project && Project->DoFlashSelection(); };
    renderer.GetDisplayBoundingBox = [](TKSN_Viewport* viewport, float* min, float* max) {
        if (Project) Project->GetDisplayBoundingBox(viewport, min, max);
    };
    renderer.GetSceneRadius = []() { return Project ? Project->SceneRadius : 1.0f; };
    renderer.BeforeConsiderTiling = [](TKSN_Viewport* viewport) {
        if (Project) Project->BeforeConsiderTiling(viewport);
    };
    renderer.GetCurrentViewport = []() { return Project ? Project->GetCurrentViewport() : nullptr; };
    renderer.GetWireframeColor = [](float* rgb) {
        for (int c = 0; c < 3; ++c) rgb[c] = Project ? Project->WireframeColor[c] : 0.0f;
    };
    renderer.GetQuickRenderSettings = [](TKSN_QuickRenderSettings& s) {
        if (!Project) return;
        s.RenderColorMaps = Project->RenderColorMaps;
        s.RenderBumpMaps = Project->RenderBumpMaps;
        s.RenderTransparencyMaps = Project->RenderTransparencyMaps;
        s.RenderDisplacementMaps = Project->RenderDisplacementMaps;
        s.RenderSpecularMaps = Project->RenderSpecularMaps;
        s.RenderAmbientMaps = Project->RenderAmbientMaps;
        s.RenderMixColors = Project->RenderMixColors;
        s.RenderDoubleSided = Project->RenderDoubleSided;
        s.RenderQuality = Project->RenderQualityB;
        s.GlobalDisplacementStrength = Project->GlobalDisplacementStrengthB;
        s.GlobalBumpStrength = Project->GlobalBumpStrength;
    };
    // The colourised brush exists while a brush image is loaded.
    renderer.GetCurrentColorizeTextureBrushImage = []() -> TQORImageMap* {
        return Project ? Project->GetCurrentColorizeTextureBrushImage() : nullptr;
    };
    renderer.GetCurrentColorizeTextureBrushImageRGB = []() -> TQORImageMap* {
        return Project ? Project->GetCurrentColorizeTextureBrushImageRGB() : nullptr;
    };
    renderer.GetCurrentColorizeTextureBrushImageAlpha = []() -> TQORImageMap* {
        return Project ? Project->GetCurrentColorizeTextureBrushImageAlpha() : nullptr;
    };
    renderer.GetPolygonLayer = [](int index) -> TKSN_Layer* {
        return Project && index >= 0 && index < KSN_POLYGON_LAYER_COUNT ? Project->PolygonLayers[index] : nullptr;
    };
    renderer.GetCurrentPolygonLayerIndex = []() { return Project ? Project->CurrentLayerIndex : 0; };
    // The software map view's screen patterns, as RGB copies made on first
    // use (node threads ask, so the copies are made under a lock).
    renderer.GetGuiImageRGB = [](const char* name, uint8_t** pixels, int* width, int* height) {
        static std::mutex lock;
        static std::vector<uint8_t> noUVMap, noMapApplied;
        std::scoped_lock guard(lock);
        const bool uv = std::string(name) == "NoUVMap";
        TQORglutTexture* texture = App ? (uv ? App->noUVMapTexture : App->noMapAppliedTexture) : nullptr;
        if (!texture || !texture->GetPixels() || texture->GetWidth() <= 0 || texture->GetHeight() <= 0) return false;
        std::vector<uint8_t>& rgb = uv ? noUVMap : noMapApplied;
        const int depth = texture->GetColorDepth();
        const size_t count = size_t(texture->GetWidth()) * size_t(texture->GetHeight());
        if (rgb.size() != count * 3) {
            rgb.resize(count * 3);
            for (size_t i = 0; i < count; ++i)
                for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = texture->GetPixels()[i * depth + c];
        }
        *pixels = rgb.data();
        *width = texture->GetWidth();
        *height = texture->GetHeight();
        return true;
    };
    // A picture object (a dropped reference image) always shows its colour map.
    renderer.IsPictureMesh = [](TKSN_Mesh* mesh) { return mesh && mesh->ForceColorTextureDisplay; };
    renderer.GetTiledUVMapForVertex = [](TKSN_Viewport* viewport, float* uvw, const float* position,
                                         const float* centre, int vertex) {
        if (Project) Project->GetTiledUVMapForVertex(viewport, uvw, position, centre, vertex);
    };
    // A navigation or transform drag draws live; the project's idle pass ends
    // it half a second after the last input.
    renderer.IsInteractionInProgress = []() { return Project && Project->InteractiveMotion; };
    KSN_SetRendererProjectHooks(renderer);
    // The picker's "Popup Material Window" opens the material editor of the main window.
    KSN_PickerHooks.OnExpandMaterial = OnExpandMaterial;
    // The tile presets load their brush images through the project.
    KSN_TilePresetLoadBrush = [](const char* path) { return Project && Project->LoadBrushTexture(path); };

    KSN_SetCancelViewportDependentWorkhorsesHook(CancelAllViewportDependentWorkhorses);

    auto gridColors = [](unsigned char* first, unsigned char* second) {
        if (App) App->GetBackgroundGridColorsForTextures(first, second);
    };
    QORImageMap_AssignBackgroundGridColors(gridColors);
    QORMaterialMapSource_AssignBackgroundGridColors(gridColors);

    TKSN_MeshApplicationHooks mesh;
    mesh.GetToolTypeTab = []() -> int32_t { return App ? App->GetToolTypeTab() : 3; };
    mesh.GetCurrentAnimationFrame = []() -> int32_t { return App ? App->CurrentFrame : 0; };
    mesh.IsTimeChangingForAnimation = []() { return App && App->IsTimeChangingForAnimation(); };
    mesh.GetSelectionType = []() -> int32_t { return App ? int32_t(App->selectionType) : 0; };
    mesh.GetObjectName = [](TKSN_Object* object) -> const char* { return object ? object->GetName() : ""; };
    KSN_SetMeshApplicationHooks(mesh);

    TKSN_MeshEditHooks edit;
    edit.CancelVertexCulling = []() {
        if (Project) Project->CancelVertexCulling();
    };
    edit.SnapshotForUndo = KSN_SnapshotMeshForUndo;
    KSN_SetMeshEditHooks(edit);

    // A stroke holds the wheel, so the view cannot zoom under the brush.
    TKSN_ToolWindowHooks toolWindow;
    toolWindow.LockMouseWheel = TKSN_MainWindow::LockMouseWheel;
    toolWindow.UnlockMouseWheel = TKSN_MainWindow::UnlockMouseWheel;
    toolWindow.GetHoverPick = [](uint32_t& meshRootID, int& polygon) {
        meshRootID = OnPassive_Closest_Mesh_ID;
        polygon = OnPassive_Closest_ip;
        return meshRootID != 0;
    };
    KSN_SetToolWindowHooks(toolWindow);

    // The idle work polls the 3DS Max plug-in's exchange files.
    KSN_RegisterInterAppExchange();
}
