// The undo soak's fixture and its random edits. See KSN_UndoSoakTestSupport.h
// for the environment and what is compared.
//
// A run is a list of actions, each with its own seed, so any sub-list can be
// replayed from a fresh start: that is how a failure is shrunk to the
// shortest list that still fails.
//
// Index:
//   [SECTION] Fixture
//   [SECTION] Input
//   [SECTION] Actions
//   [SECTION] Running a list
#pragma once

#include "KSN_StartupConnections.h"

#include "KSN_UndoSoakTestSupport.h"

#include "KSN_ExtrudeModeler.h"
#include "KSN_Faceloom.h"
#include "KestruneEvents.h"
#include "KSN_Transform.h"
#include "KSN_Gui_LayerWindow.h"
#include "KSN_Gui_MaterialEditor.h"
#include "KSN_Gui_TilePresets.h"
#include "KSN_ImportExportWindows.h"
#include "KSN_ObjProjectHooks.h"
#include "KSN_MeshRoot.h"
#include "KSN_Morph.h"
#include "KSN_PaintWizard.h"
#include "KSN_Picker.h"
#include "KSN_Parameter.h"
#include "KSN_Selection.h"
#include "KSN_PolygonReductionModeler.h"
#include "KSN_SubdivideModeler.h"
#include "KSN_RenameWindow.h"
#include "GuiEditField.h"
#include "KSN_StrokeEngine.h"
#include "KSN_Tool.h"
#include "KSN_ToolList.h"
#include "KSN_ToolKinds.h"
#include "KSN_ViewportPanel.h"
#include "OS.h"
#include "OverlayWorkhorse.h"
#include "TouchupStroke.h"
#include "QORLookupTables.h"
#include "QORLanguage.h"
#include "QORString.h"
#include "QORMaterialMapSource.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <typeinfo>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#include <wx/image.h>

namespace ksn_soak {

// One user action of a run; Seed drives its choices (where, which, how far).
struct TAction {
    int Kind = 0;
    uint32_t Seed = 0;
};

// The kinds of action. Edits that record undo as they are made, then undo
// and redo.
enum : int {
    kChiselStroke,
    kDeformerDrag,
    kSculptStroke,
    kSelectionCommand,
    kHideLockCommand,
    kPolygonLayerCommand,
    kMaterialCommand,
    kGroupCommand,
    kMapCommand,
    kMorphCommand,
    kIdle,
    kInitializeObject,
    kUndo,
    kRedo,
    kPaintStroke,
    kSelectionBrushStroke,
    kObjectTransform,
    kTouchupModelEdit,
    kPaintWizard,
    kSubdivide,
    kPolygonReduction,
    kBleedMapsCommand,
    kExtrude,
    kSymmetryUtility,
    kModelClick,
    kTilePreset,
    kFaceloom,
    kMorphStrength,
    kSelectionType,
    kSymmetricMorph,
    kTransformReset,
    kManagerSelectCommand,
    kPickerClick,
    kDisplacementBake,
    kMaterialPaste,
    kMorphCreation,
    kStrengthLimit,
    kMaterialRename,
    kMorphDeletion,
    kGroupRename,
    kMorphSetMerge,
    kPresetStore,
    kWeldCommand,
    kSymmetricSelection,
    kPolygonLayerEdit,
    kCreateUnion,
    kLayerSetRead,
    kMorphTargetImport,
    kSelectionSetMerge,
    kKindCount
};

inline const char* KindName(int kind)
{
    static const char* const names[] = {"chisel stroke", "deformer drag", "sculpt stroke", "selection command",
                                        "hide/lock command", "polygon-layer command", "material command",
                                        "group command", "map command", "morph command", "idle pass",
                                        "initialize object", "Undo",
                                        "Redo", "paint stroke", "selection brush stroke",
                                        "object transform", "touch-up model edit",
                                        "paint setup wizard", "subdivide", "polygon reduction",
                                        "bleed maps command", "extrude", "symmetry utility",
                                        "modelling click", "tile preset", "Faceloom button",
                                        "morph strength", "selection type", "symmetric morph",
                                        "transform reset", "Manager select command", "picker click",
                                        "displacement bake", "material paste",
                                        "morph spawn or duplicate", "strength limit", "material rename",
                                        "morph deletion", "group rename", "morph set merge",
                                        "preset store", "weld or unweld", "symmetric selection",
                                        "polygon-layer edit", "create new morph",
                                        "layer set read", "morph target import", "selection set merge"};
    return kind >= 0 && kind < kKindCount ? names[kind] : "?";
}

// [SECTION] Fixture

class UndoSoakFixture : public CommandFixture {
protected:
    void SetUp() override
    {
        CommandFixture::SetUp();
        OS.AssignOnDebugMessage([](char*) {});
        ConnectLowerLayers();
        // The keyboard as the stroke sees it: no key held.
        KSN_StrokeShiftHeldNow = [] { return false; };
        OSKeyHeldRightNowHook = [](TOSKeyNow) { return false; };
        // What start-up makes for painting: the byte tables and the overlay worker.
        CreateDivideBy255Table();
        Create_Adjust_Saturation_Before_Lightness_To_Target_Table();
        // Masked layer images blend through it.
        InitializeAdjustAlphaConsiderMaskTable();
        if (!OverlayWorkhorse) OverlayWorkhorse = new TOverlay_Workhorse();
        // The stroke's sampler reads the pointer where the soak put it.
        KSN_MousePointReader = [](int& x, int& y) {
            x = PointerX.load();
            y = PointerY.load();
        };
        App->InitializeTools();
        App->undoLimit = 1024;
        ASSERT_TRUE(Project->LoadProject_v2(OS.GetDataPath("Default.Kestrune").c_str()));
        Pump();
        ASSERT_NO_FATAL_FAILURE(Prepare());
    }

    void TearDown() override
    {
        if (!Picture.empty()) std::remove(Picture.c_str());
        // The layer-set action reads its set back at its next turn; a run
        // that ends between the two leaves the set behind.
        std::remove((std::filesystem::temp_directory_path() / ("ksn_soak_" + std::to_string(getpid()) + ".LaySet"))
                        .string()
                        .c_str());
        Provider.Answers.clear();
        if (App) App->currentTool = nullptr;
        KSN_SetMeshEditHooks({});
        KSN_SetMeshApplicationHooks({});
        KSN_StrokeShiftHeldNow = IsShiftHeldRightNow;
        OSKeyHeldRightNowHook = nullptr;
        KSN_MousePointReader = QORglutGetMousePos_WindowCoords;
        if (OverlayWorkhorse) {
            CleanupOverlayWorkhorse();
            delete OverlayWorkhorse;
            OverlayWorkhorse = nullptr;
        }
        CommandFixture::TearDown();
    }

    // What start-up registers below the document; the project registers
    // the tools' hooks itself.
    static void ConnectLowerLayers() { Kestrune_ConnectLowerLayers(); }

    TKSN_Object* Ball()
    {
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
        return objects && objects->Count() > 0 ? (*objects)[0] : nullptr;
    }
    TKSN_Mesh* BallMesh() { return Ball() ? Ball()->Mesh.get() : nullptr; }

    // The document the soak starts from: the default project with what the
    // edits work on, and empty undo lists.
    void Prepare()
    {
        App->viewportLayout = 1;
        W().MaximizedViewportPanel = nullptr;
        for (TKSN_Viewport* v : App->viewports) v->Unlock();
        Layout();
        ASSERT_TRUE(BallMesh());
        Project->CurrentObjectID = Ball()->GetID();
        SetMode(1);
        // A morph union and, through a first stroke, the ball's morph in it.
        Command(208);
        AcceptName();
        ASSERT_NE(Project->GetCurrentMorphUnionID(), 0u);
        UseTool(ChiselTools()[0]);
        ASSERT_TRUE(Stroke(0.0f, 0.0f, {{0.05f, 0.0f}}));
        // A sculpt layer.
        TKSN_LayerGroup* sculpt = Project->SculptLayers ? Project->SculptLayers->GetRootLayerGroup() : nullptr;
        ASSERT_TRUE(sculpt);
        QOREvents_PushEvent(NEW_GENERIC_LAYER_EVENT(nullptr, 7, sculpt));
        Pump();
        AcceptName();
        // A second material and polygon group, a user polygon layer: the
        // selection decides what they hold, so half the ball is selected.
        Command(236);
        Command(350);
        AcceptName();
        CloseMaterialEditors();
        // The new material paints into the ball's colour map too, as a user
        // sets it up in the material editor; a stroke over a material without
        // one paints nothing at all.
        BindColourMapToEveryMaterial();
        BindDisplacementMapToEveryMaterial();
        // Two map layers, as a user makes them in the layer window: the
        // first takes the maps over, the second, current, is empty, so the
        // paint, the map commands and the bake write layer images, made at
        // their first edit.
        TKSN_LayerGroup* mapLayers = Project->MapLayers ? Project->MapLayers->GetRootLayerGroup() : nullptr;
        ASSERT_TRUE(mapLayers);
        for (int i = 0; i < 2; ++i) {
            QOREvents_PushEvent(NEW_GENERIC_LAYER_EVENT(nullptr, 7, mapLayers));
            Pump();
            Layout();
            ASSERT_TRUE(W().RenameWindow && W().RenameWindow->NameField);
            W().RenameWindow->NameField->EditField->SetText(i ? "Top" : "Base");
            AcceptName();
        }
        ASSERT_EQ(mapLayers->GetAllLayers().size(), 2u);
        Picture = (std::filesystem::temp_directory_path() / ("ksn_soak_" + std::to_string(getpid()) + ".bmp")).string();
        {
            wxImage image(8, 8, false);
            for (int i = 0; i < 64; ++i) image.SetRGB(i % 8, i / 8, (unsigned char)(i * 4), 90, (unsigned char)(255 - i));
            ASSERT_TRUE(image.SaveFile(wxString(Picture.c_str(), wxConvLibc), wxBITMAP_TYPE_BMP));
        }
        Command(359);
        AcceptName();
        Command(318);
        AcceptName();
        Command(237);
        // Before the levels: the tool's button reports a new shape, which drops them.
        ASSERT_NO_FATAL_FAILURE(FillFaceloomPresets());
        // Sub-division levels to sculpt on, kept small: fixed levels (the
        // object options' "dynamic" off, so maps play no part) up to level 1,
        // four times the ball's quads.
        BallMesh()->SubDDynamic = false;
        BallMesh()->TargetMaxSubDPolygonCount = 4 * BallMesh()->GetPCount() + 100;
        InitializeBall();
        ASSERT_TRUE(BallMesh()->GetSubD_MaxLevel());
        ASSERT_GT(BallMesh()->GetSubD_MaxLevel()->GetVCount(), BallMesh()->GetVCount());
        // A first sculpt stroke gives the ball its data of the layer; undo
        // clears it and leaves it in place (by design), so the soak starts
        // with it.
        UseTool(SculptTools()[0]);
        ASSERT_TRUE(Stroke(0.0f, 0.0f, {{0.05f, 0.0f}}));
        ASSERT_TRUE(Project->UndoList && Project->UndoList->GetLast()->Kind == KSN_UNDO_SCULPT);
        Command(148);
        Project->EmptyUndoStack();
        Project->EmptyRedoStack();
        Idle();
        Pump();
    }

    std::string Picture;   // the picture the map command imports into the current map layer

    static TKSN_Faceloom* Faceloom() { return dynamic_cast<TKSN_Faceloom*>(App->faceloomTool); }

    // The head-morphing tool's preset selections, made by its "Create Empty
    // Selections" button and filled with soft patches of the ball, as a user
    // paints them: through empty presets the tool shapes nothing.
    void FillFaceloomPresets()
    {
        TKSN_Faceloom* tool = Faceloom();
        TKSN_Mesh* mesh = BallMesh();
        ASSERT_TRUE(tool && mesh && mesh->GetVCount() > 0);
        ASSERT_TRUE(tool->RunCommand(10005));
        Pump();
        std::mt19937 rng(20261215);
        float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
        for (int v = 0; v < mesh->GetVCount(); ++v)
            for (int c = 0; c < 3; ++c) {
                low[c] = std::min(low[c], mesh->baseVertices[3 * v + c]);
                high[c] = std::max(high[c], mesh->baseVertices[3 * v + c]);
            }
        const float size = std::sqrt((high[0] - low[0]) * (high[0] - low[0]) + (high[1] - low[1]) * (high[1] - low[1]) +
                                     (high[2] - low[2]) * (high[2] - low[2]));
        int filled = 0;
        for (TKSN_FaceloomCategory* category : tool->Template->Categories)
            for (TKSN_FaceloomSection* section : category->Sections) {
                TKSN_Selection* selection = section->FindSelection(mesh);
                if (!selection) continue;
                const float* centre = mesh->baseVertices + 3 * size_t(rng() % unsigned(mesh->GetVCount()));
                const float radius = size * (0.1f + 0.05f * float(rng() % 4));
                mesh->BeginUsingSelection(selection);
                for (int v = 0; v < mesh->GetVCount(); ++v) {
                    const float* at = mesh->baseVertices + 3 * v;
                    const float d = std::sqrt((at[0] - centre[0]) * (at[0] - centre[0]) +
                                              (at[1] - centre[1]) * (at[1] - centre[1]) +
                                              (at[2] - centre[2]) * (at[2] - centre[2]));
                    if (d < radius) selection->SetVSelect(v, 1.0f - d / radius);
                }
                selection->NotInUse("EndUsingSelection");
                ++filled;
            }
        ASSERT_GT(filled, 1);
    }

    void BindColourMapToEveryMaterial()
    {
        TKSN_Mesh* mesh = BallMesh();
        std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(Project->GetMapList());
        ASSERT_TRUE(mesh && maps && maps->Count() > 0);
        TQORMaterialMapSource* colour = (*maps)[0];
        TQORMaterialMap* binding = Project->GetMapFromSource(mesh, colour, true);
        ASSERT_TRUE(binding);
        for (int i = 0; mesh->Materials && mesh->Materials->items && i < mesh->Materials->items->Count(); ++i)
            if (auto* material = dynamic_cast<TQORMaterial*>((*mesh->Materials->items)[i])) {
                material->CacheChannels();
                if (material->ColorChannel && material->ColorChannel->GetMapID() == 0)
                    material->ColorChannel->SetMapID(int(binding->GetID()));
            }
    }

    // A small mid-grey map on every material's "Displacement" channel, which
    // the sculpt brushes' key b bakes into; the wizard makes one only where
    // its mapping marks materials.
    void BindDisplacementMapToEveryMaterial()
    {
        TKSN_Mesh* mesh = BallMesh();
        ASSERT_TRUE(mesh);
        TQORMaterialMapSource* source = Project->CreateMapSource();
        source->SetName("Displacement");
        source->SetDimensions(64, 64, 3);
        ASSERT_TRUE(source->GetPixels());
        std::memset(source->GetPixels(), 127, size_t(64) * 64 * 3);
        TQORMaterialMap* binding = Project->GetMapFromSource(mesh, source, true);
        ASSERT_TRUE(binding);
        for (int i = 0; mesh->Materials && mesh->Materials->items && i < mesh->Materials->items->Count(); ++i)
            if (auto* material = dynamic_cast<TQORMaterial*>((*mesh->Materials->items)[i])) {
                material->CacheChannels();
                if (material->DisplacementChannel) material->DisplacementChannel->SetMapID(int(binding->GetID()));
            }
    }

    // [SECTION] Input

    // A frame is drawn between two input events. Drawing a mesh reads its
    // selected lists, and rebuilding stale lists converts the weights of the
    // edited kind into the other (polygons from vertices in vertex type): the
    // document a user sees next is the one with both kinds in agreement.
    static void Frame()
    {
        ++App->frameCounter;
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
        for (TKSN_Object* object : *objects)
            if (object && object->Mesh) object->Mesh->GetSelectedVertexCount();
    }

    inline static std::atomic<int> PointerX{0}, PointerY{0};
    // The pointer at a window pixel. A paint stroke samples it on a thread of
    // its own, which a user's hand always gives the time to see it.
    static void PointerAt(int x, int y)
    {
        PointerX = x;
        PointerY = y;
        if (dynamic_cast<TKSN_TouchupBrush*>(App->currentTool))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    static void Pump()
    {
        for (int round = 0; round < 8 && QOREvents_GetEventCount() > 0; ++round) KestruneEvents_ProcessEvents();
        QOREvents_Clean();
    }

    // A command as a menu item or button raises it: queued, then pumped.
    // index: the layer or list item the command names, as a layer row sends it.
    void Command(int command, TKSN_Object* owner = nullptr, int int0 = 0, int index = -1)
    {
        auto* e = new TQOREvent(KestruneEvents_CommandCB, owner ? owner->GetID() : 0, command);
        e->intParameters[0] = int0;
        e->SetIndex(index);
        e->operationMode = 1;
        QOREvents_PushEvent(e);
        Pump();
        Frame();
    }

    // The tab of the mode bar: 1 morphing, 3 painting, 4 modelling.
    // The object's sub-division levels made again, as its "Initialize"
    // button does (the question whether to save first answered No).
    void InitializeBall()
    {
        Provider.Answers.clear();
        Provider.Answers.push_back(TOSBoxAnswer::No);
        Command(203, Ball());
        Provider.Answers.clear();
    }

    // The name window that a command opened, closed with its OK button.
    void AcceptName()
    {
        Layout();
        TKSN_RenameWindow* window = W().RenameWindow;
        ASSERT_TRUE(window && window->OkButton);
        ClickNode(window->OkButton);
        Pump();
        Frame();
    }

    void SetMode(int tab)
    {
        if (App->GetToolTypeTab() != tab) Command(416, nullptr, tab);
    }

    void UseTool(TKSN_Tool* tool)
    {
        if (App->currentTool == tool) return;
        if (App->currentTool) App->currentTool->OnDeactivate(Project->GetPolyMesh());
        App->currentTool = tool;
        if (tool) tool->OnActivate(Project->GetPolyMesh());
        Pump();
    }

    static std::vector<TKSN_Tool*> ToolsOf(TKSN_ToolList* list, const std::function<bool(TKSN_Tool*)>& keep)
    {
        std::vector<TKSN_Tool*> out;
        for (TKSN_Tool* t : *list)
            if (t && keep(t)) out.push_back(t);
        return out;
    }
    static std::vector<TKSN_Tool*> ChiselTools()
    {
        return ToolsOf(App->deformationTools, [](TKSN_Tool* t) { return dynamic_cast<TKSN_Chisel*>(t) != nullptr; });
    }
    static std::vector<TKSN_Tool*> DeformerTools()
    {
        return ToolsOf(App->deformationTools, [](TKSN_Tool* t) { return dynamic_cast<TKSN_Deformer*>(t) != nullptr; });
    }
    static std::vector<TKSN_Tool*> SculptTools()
    {
        return ToolsOf(App->sculptTools, [](TKSN_Tool* t) { return t != nullptr; });
    }
    // The touch-up brushes whose strokes draw from the brush colour or the
    // map itself (clone and smudge read renders of the view).
    static std::vector<TKSN_Tool*> PaintTools()
    {
        return ToolsOf(App->paintTools, [](TKSN_Tool* t) {
            const std::type_info& type = typeid(*t);
            return type == typeid(TKSN_ColorBrush) || type == typeid(TKSN_RetouchBrush) ||
                   type == typeid(TKSN_ColorCorrectionBrush) || type == typeid(TKSN_LightAdjustBrush) ||
                   type == typeid(TKSN_EraserBrush);
        });
    }
    static std::vector<TKSN_Tool*> SelectionBrushes()
    {
        return ToolsOf(App->selectionTools, [](TKSN_Tool* t) { return dynamic_cast<TKSN_Picker*>(t) == nullptr; });
    }
    static std::vector<TKSN_Tool*> TransformTools()
    {
        return ToolsOf(App->transformationTools, [](TKSN_Tool* t) { return dynamic_cast<TKSN_Transform*>(t) != nullptr; });
    }

    TKSN_ViewportPanel* MainPanel() { return W().ViewportPanels[0]; }

    // Window pixel of a point of the main viewport, in its units (-1..1 across).
    int PixelX(float fx) { return MainPanel()->AbsX + int(std::lround((fx + 1.0f) * 0.5f * MainPanel()->Width)); }
    int PixelY(float fy)
    {
        const float aspect = float(MainPanel()->Height) / float(std::max(MainPanel()->Width, 1));
        return MainPanel()->AbsY + int(std::lround((1.0f - (fy / aspect + 1.0f) * 0.5f) * MainPanel()->Height));
    }

    // A press at (x, y), drags through the offsets from it, a release at the
    // last point; a frame between every two events.
    // False when a window lay over the view somewhere on the way (nothing is pressed then).
    bool Stroke(float x, float y, const std::vector<std::pair<float, float>>& path,
                const std::function<void()>& afterPress = {})
    {
        Layout();
        Project->OnSingleViewportChanged(Project->GetCurrentViewport());
        // A window may lie over the view (the material editor that a new
        // material opens): a user strokes only where the view shows.
        std::vector<std::pair<float, float>> points = {{x, y}};
        for (const auto& [dx, dy] : path) points.push_back({x + dx, y + dy});
        for (const auto& [px, py] : points) {
            Hover(PixelX(px), PixelY(py));
            if (W().GetMouseOverNode() != MainPanel()) return false;
        }
        PointerAt(PixelX(x), PixelY(y));
        Press(PixelX(x), PixelY(y));
        Pump();
        Frame();
        if (W().GetOnMouseDownNode() != MainPanel()) {
            // A window lies over the view there (the material editor that
            // a new material opens): a user strokes elsewhere.
            Release(PixelX(x), PixelY(y));
            Pump();
            Frame();
            return false;
        }
        if (afterPress) afterPress();
        float lx = x, ly = y;
        for (const auto& [dx, dy] : path) {
            lx = x + dx;
            ly = y + dy;
            PointerAt(PixelX(lx), PixelY(ly));
            Drag(PixelX(lx), PixelY(ly));
            Pump();
            Frame();
        }
        Release(PixelX(lx), PixelY(ly));
        Pump();
        Frame();
        return true;
    }

    // The material editors a new material opens, closed as their close box does.
    void CloseMaterialEditors()
    {
        for (TGui_Node* n = W().FirstChild; n; n = n->Next)
            if (auto* editor = dynamic_cast<TKSN_SingleMaterialEditorWindow*>(n); editor && editor->Shown) editor->Hide();
        Layout();
    }

    // [SECTION] Actions

    // The highlighted item of a manager list: one at random of the ball's.
    template <class T>
    static void HighlightOne(TKSN_TopTreeGroup* tree, std::mt19937& rng)
    {
        Project->ClearManagerSelections(nullptr);
        std::vector<TKSN_Thingy*> items;
        for (int i = 0; tree && tree->items && i < tree->items->Count(); ++i)
            if (dynamic_cast<T*>((*tree->items)[i])) items.push_back((*tree->items)[i]);
        if (items.empty()) return;
        items[rng() % items.size()]->multiSelected = true;
    }

    // Paint never reaches hidden or locked surfaces, and the soak's
    // commands soon hide or lock all of the ball: a user who means to paint
    // shows or unlocks it first, as an action (and undo step) of its own.
    // The layers' own states are kept as they are.
    bool ShowOrUnlockBeforePainting()
    {
        TKSN_Mesh* mesh = BallMesh();
        if (!mesh) return false;
        constexpr uint32_t hidden = 1u << 29, locked = 1u << 30;
        uint32_t any = 0;
        for (int p = 0; p < mesh->GetPCount(); ++p) any |= mesh->GetPolyLayerFlags(p);
        if (!(any & (hidden | locked))) return false;
        Provider.Answers.assign(2, TOSBoxAnswer::No);
        Command(any & hidden ? 240 : 242);
        Provider.Answers.clear();
        return true;
    }

    // A random stroke path over the middle of the view, where the ball is.
    static void RandomPath(std::mt19937& rng, float& x, float& y, std::vector<std::pair<float, float>>& path)
    {
        std::uniform_real_distribution<float> where(-0.3f, 0.3f), step(-0.06f, 0.06f);
        x = where(rng);
        y = where(rng);
        const int motions = 1 + int(rng() % 5);
        float dx = 0.0f, dy = 0.0f;
        for (int i = 0; i < motions; ++i) {
            dx += step(rng);
            dy += step(rng);
            path.push_back({dx, dy});
        }
    }

    // A transform's drag, not a click: the press was long enough ago.
    static void PastTheClickGate()
    {
        TransformMouseButtonTimer.Stop();
        TransformMouseButtonTimer.SetTime(1.0);
    }

    // A stroke of the current tool along a random path over the ball.
    // False when a window lay over the view (see Stroke).
    bool RandomStroke(std::mt19937& rng, const std::function<void()>& afterPress = {})
    {
        float x, y;
        std::vector<std::pair<float, float>> path;
        RandomPath(rng, x, y, path);
        return Stroke(x, y, path, afterPress);
    }

    // Message boxes on the way are answered at random (Yes, No).
    void AnswerAtRandom(std::mt19937& rng)
    {
        Provider.Answers.clear();
        for (int i = 0; i < 4; ++i) Provider.Answers.push_back(rng() % 2 ? TOSBoxAnswer::Yes : TOSBoxAnswer::No);
    }

    // A topology edit leaves its scripts for each morph and stored selection
    // to take up when next used; the soak compares documents as the user
    // sees them, so every one is brought up to date at once.
    void UseEveryMorphAndSelection()
    {
        TKSN_Mesh* mesh = BallMesh();
        if (!mesh) return;
        std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(mesh->GetMorphList());
        for (TKSN_Morph* morph : *morphs)
            if (morph) {
                mesh->BeginUsingMorph(morph);
                mesh->EndUsingMorph(morph);
            }
        std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> selections(mesh->GetSelectionList());
        for (TKSN_Selection* selection : *selections)
            if (selection) {
                mesh->BeginUsingSelection(selection);
                selection->NotInUse("EndUsingSelection");
            }
    }

    // The ball's vertices within a random distance of a random one, selected
    // through the selection tools' undo bracket.
    void SelectPatchOfTheBall(std::mt19937& rng)
    {
        TKSN_Mesh* mesh = BallMesh();
        if (!mesh || mesh->GetVCount() == 0) return;
        float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
        for (int v = 0; v < mesh->GetVCount(); ++v)
            for (int c = 0; c < 3; ++c) {
                low[c] = std::min(low[c], mesh->baseVertices[3 * v + c]);
                high[c] = std::max(high[c], mesh->baseVertices[3 * v + c]);
            }
        auto distance = [](const float* a, const float* b) {
            float sum = 0.0f;
            for (int c = 0; c < 3; ++c) sum += (a[c] - b[c]) * (a[c] - b[c]);
            return std::sqrt(sum);
        };
        const float radius = distance(low, high) * (0.1f + 0.05f * float(rng() % 4));
        const float* centre = mesh->baseVertices + 3 * size_t(rng() % unsigned(mesh->GetVCount()));
        Project->BeforeSelect("Select");
        for (int v = 0; v < mesh->GetVCount(); ++v) {
            const bool usable = (mesh->VertexInfo[v].Flags & (QORPoly_Hidden | QORPoly_Locked)) == 0;
            mesh->VertexInfo[v].Select = usable && distance(mesh->baseVertices + 3 * v, centre) < radius ? 1.0f : 0.0f;
        }
        mesh->AfterFullSelection();
        Project->AfterSelect();
    }

    // The bleed brush's button on a highlighted map, given a
    // seeded coverage picture first (painting preparation would make one).
    void BleedHighlightedMaps(std::mt19937& rng)
    {
        TKSN_BleedBrush* brush = nullptr;
        for (TKSN_Tool* tool : *App->paintTools)
            if (auto* b = dynamic_cast<TKSN_BleedBrush*>(tool)) brush = b;
        if (!brush) return;
        Project->ClearManagerSelections(nullptr);
        std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(Project->GetMapList());
        if (!maps || maps->Count() == 0) return;
        // One map: each bled map is a step of its own, and the soak knows the
        // document only between actions.
        for (int pick = 0; pick < 1; ++pick) {
            TQORMaterialMapSource* map = (*maps)[int(rng() % unsigned(maps->Count()))];
            if (!map || map->GetWidth() <= 0) continue;
            map->multiSelected = true;
            TQORImageMap& coverage = map->GetOverdrawMap();
            coverage.SetDimensions(map->GetWidth(), map->GetHeight(), 1);
            unsigned char* c = coverage.GetPixels();
            const int cell = 1 + int(rng() % 16);
            for (int y = 0; y < map->GetHeight(); ++y)
                for (int x = 0; x < map->GetWidth(); ++x)
                    c[size_t(y) * size_t(map->GetWidth()) + size_t(x)] = ((x / cell + y / cell) % 3 == 0) ? 255 : 0;
        }
        brush->InnerRadius = int(rng() % 2);
        brush->OuterRadius = 1 + int(rng() % 3);
        brush->BleedRGBChannels = rng() % 4 != 0;
        brush->BleedAlphaMask = rng() % 2 == 0;
        brush->ClearParameters();
        brush->UpdateAllParameters();
        // The bleed asks whether Esc is held; no key is.
        const auto keys = OSKeyHeldRightNowHook;
        OSKeyHeldRightNowHook = [](TOSKeyNow) { return false; };
        for (TKSN_Parameter* p : *brush->Parameters)
            if (std::string(p->GetName()) == Lang.GetText(1570)) {
                TQOREvent event(nullptr, 0, 0);
                event.SetOwner(p);
                TKSN_BleedBrush::FixHighlightedMaps(&event);
            }
        OSKeyHeldRightNowHook = keys;
        Pump();
        Frame();
    }

    // File > Export of one of the ball's sets (the export command and the
    // set's file extension), then File > Import of that file with "Merge
    // Set" ticked.
    void ExportAndMergeSet(int exportCommand, const char* extension)
    {
        TKSN_ExportWindow* exporter = KSN_GetExportWindow();
        TKSN_ImportWindow* importer = KSN_GetImportWindow();
        if (!exporter || !importer) return;
        const std::string name = "ksn_soak_" + std::to_string(getpid()) + extension;
        const std::string set = (std::filesystem::temp_directory_path() / name).string();
        exporter->FileName = set;
        Command(exportCommand);
        importer->Execute(set.c_str());
        Layout();
        if (importer->Shown && importer->MergeSetBox && importer->OkButton) {
            importer->MergeSetBox->Pressed = true;
            ClickNode(importer->OkButton);
            Pump();
            Frame();
        }
        std::remove(set.c_str());
    }

    void Perform(const TAction& action)
    {
        std::mt19937 rng(action.Seed);
        AnswerAtRandom(rng);
        TKSN_Mesh* mesh = BallMesh();
        switch (action.Kind) {
        case kChiselStroke: {
            // On the morph tab. The modelling tab resolves without morphs, so
            // a document differs between the tabs by more than its edits;
            // its strokes join with the modelling tools (see the kinds above).
            SetMode(1);
            const std::vector<TKSN_Tool*> tools = ChiselTools();
            UseTool(tools[rng() % tools.size()]);
            RandomStroke(rng);
            break;
        }
        case kDeformerDrag: {
            SetMode(1);
            const std::vector<TKSN_Tool*> tools = DeformerTools();
            UseTool(tools[rng() % tools.size()]);
            RandomStroke(rng);
            break;
        }
        case kDisplacementBake: {
            // Key b of a sculpt brush, on the levels it bakes from; without a
            // map bound to "Displacement" (the wizard makes one) it records
            // nothing.
            SetMode(1);
            if (!mesh->GetSubD_MaxLevel()) InitializeBall();
            const std::vector<TKSN_Tool*> tools = SculptTools();
            TKSN_Tool* tool = tools[rng() % tools.size()];
            UseTool(tool);
            tool->OnKeyPress(Project->GetPolyMesh(), 'b');
            Pump();
            Frame();
            break;
        }
        case kSculptStroke: {
            SetMode(1);
            // Sculpting works on sub-division levels; a deformation drops
            // them, and the user makes them again first.
            if (!mesh->GetSubD_MaxLevel()) InitializeBall();
            const std::vector<TKSN_Tool*> tools = SculptTools();
            UseTool(tools[rng() % tools.size()]);
            RandomStroke(rng);
            break;
        }
        case kSelectionCommand: {
            static const int commands[] = {236, 237, 238, 243, 244, 245, 246, 247};
            Command(commands[rng() % std::size(commands)]);
            break;
        }
        case kHideLockCommand: {
            static const int commands[] = {239, 240, 241, 242};
            Command(commands[rng() % std::size(commands)]);
            break;
        }
        case kPolygonLayerCommand: {
            const int n = 1 + int(rng() % 2);
            Project->ChangeLayer(n, false);
            // A new layer, the selection added to layer 1 or 2 or taken out,
            // the layer emptied or deleted, the whole ball added to it or
            // taken out, what it holds selected or unselected, and its state
            // cycled.
            static const int commands[] = {318, 324, 325, 326, 321, 327, 328, 329, 330, 342};
            const int command = commands[rng() % std::size(commands)];
            // The operations menu names the layer by its index (the row's).
            Command(command, nullptr, 0, n);
            if (command == 318) AcceptName();
            break;
        }
        case kPolygonLayerEdit: {
            // The layer window's own edits of a user layer in use: Rename
            // from its menu (a name another layer has is refused: the user
            // gives up), Hidden toggled, or a display flag toggled on the
            // layer or on the highlighted layers.
            const int n = 1 + int(rng() % 2);
            if (!Project->PolygonLayers[n]->IsEnabled()) break;
            for (int k = 1; k <= 29; ++k) Project->PolygonLayers[k]->multiSelected = k == n || rng() % 4 == 0;
            const int edit = int(rng() % 3);
            if (edit == 0) {
                Command(317);
                if (!W().RenameWindow || !W().RenameWindow->Shown) break;
                static const char* const names[] = {"Arms", "Legs", "New Layer"};
                W().RenameWindow->NameField->EditField->SetText(names[rng() % std::size(names)]);
                AcceptName();
                if (W().RenameWindow->Shown) W().RenameWindow->Cancel();
            } else if (edit == 1) {
                Command(343, nullptr, 0, n);
            } else {
                static const uint32_t flags[] = {TKSN_Layer::Smooth, TKSN_Layer::WireFrameOverlay,
                                                 TKSN_Layer::VertexOverlay, TKSN_Layer::UseLighting,
                                                 TKSN_Layer::Filter, TKSN_Layer::UseViewportDefault};
                const bool own = rng() % 2 == 0;
                auto* e = new TQOREvent(KestruneEvents_CommandCB, own ? Project->PolygonLayers[n]->GetID() : 0, 338);
                e->intParameters[0] = int32_t(flags[rng() % std::size(flags)]);
                e->intParameters[1] = own ? 1 : 0;
                e->operationMode = 1;
                QOREvents_PushEvent(e);
                Pump();
                Frame();
            }
            break;
        }
        case kMaterialCommand: {
            HighlightOne<TQORMaterial>(mesh ? mesh->Materials : nullptr, rng);
            static const int commands[] = {352, 352, 353, 350};
            const int command = commands[rng() % std::size(commands)];
            Command(command);
            if (command == 350) AcceptName();
            CloseMaterialEditors();
            break;
        }
        case kMaterialPaste: {
            // Copy Material on one of the ball's materials, Paste Material
            // over one, maybe the same: settings, colours and maps.
            HighlightOne<TQORMaterial>(mesh ? mesh->Materials : nullptr, rng);
            Command(355);
            HighlightOne<TQORMaterial>(mesh ? mesh->Materials : nullptr, rng);
            Command(356);
            break;
        }
        case kMorphCreation: {
            // Spawn from the ball's present shape, or Duplicate of a
            // highlighted union or of highlighted morphs of the ball. Past a
            // dozen morphs it makes none: every later edit of the run would
            // carry them all, and a long run would spend its time on them.
            Project->ClearManagerSelections(nullptr);
            const bool spawn = rng() % 2 == 0;
            if (std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> all(mesh->GetMorphList()); all && all->Count() >= 12)
                break;
            if (!spawn) {
                std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(mesh->GetMorphList());
                std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project->GetMorphUnionList());
                if (rng() % 2 && unions && unions->Count() > 0)
                    (*unions)[int(rng() % unsigned(unions->Count()))]->multiSelected = true;
                else {
                    // One morph at a time: copying a random half of them on
                    // every pick doubles the ball's morphs, and a long run
                    // would spend its time and memory on the copies.
                    std::vector<TKSN_Morph*> own;
                    for (TKSN_Morph* m : *morphs)
                        if (m && m != mesh->BaseVerticesMorph && m != mesh->TempMorph) own.push_back(m);
                    if (!own.empty()) own[rng() % own.size()]->multiSelected = true;
                }
            }
            Command(spawn ? 218 : 217);
            break;
        }
        case kMorphDeletion: {
            // Delete on a union row of the Manager, as a user highlights
            // it (its morphs on every object go with it), the question
            // answered Yes. (Highlighted morphs of the ball alone are
            // deleted by the same step; the document tests cover them.)
            Project->ClearManagerSelections(nullptr);
            std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project->GetMorphUnionList());
            if (!unions || unions->Count() == 0) break;
            Project->MorphUnions->SelectItem((*unions)[int(rng() % unsigned(unions->Count()))]->GetID(), false, false);
            Provider.Answers.assign(1, TOSBoxAnswer::Yes);
            Command(216);
            Provider.Answers.clear();
            break;
        }
        case kMaterialRename: {
            // Rename Material on one of the ball's materials, its name typed
            // in the window and taken with OK (maybe the name it had).
            HighlightOne<TQORMaterial>(mesh ? mesh->Materials : nullptr, rng);
            Command(354);
            if (!W().RenameWindow || !W().RenameWindow->Shown) break;
            static const char* const names[] = {"Skin", "Metal", "Default"};
            W().RenameWindow->NameField->EditField->SetText(names[rng() % std::size(names)]);
            AcceptName();
            // A name another material has is refused: the user gives up.
            if (W().RenameWindow->Shown) W().RenameWindow->Cancel();
            break;
        }
        case kPresetStore: {
            // Create Selection Preset... on what the ball has selected, a
            // name typed and taken with OK; a name a selection has is
            // refused: the user gives up. (Not into a preset folder: the
            // head tool's buttons file the ball's selections into the
            // presets' folders without a step, which the soak would see.)
            Project->ClearManagerSelections(nullptr);
            Command(229);
            if (!W().RenameWindow || !W().RenameWindow->Shown) break;
            static const char* const names[] = {"Brow", "Cheeks", "New Selection"};
            W().RenameWindow->NameField->EditField->SetText(names[rng() % std::size(names)]);
            AcceptName();
            if (W().RenameWindow->Shown) W().RenameWindow->Cancel();
            break;
        }
        case kWeldCommand: {
            // The weld tool's Weld or Unweld button on what is selected, at
            // the default Precision.
            Command(rng() % 2 ? 179 : 180);
            break;
        }
        case kSymmetricSelection: {
            // The symmetry options' Right To Left or Left To Right button,
            // which mirrors the selection.
            QOREvents_PushEvent(new TQOREvent(TKSN_SelectionBrush::SymmetricSelectionCB, 0, int(rng() % 2)));
            Pump();
            Frame();
            break;
        }
        case kMorphSetMerge: {
            // File > Export of the ball's morph set, then File > Import of
            // that file with "Merge Set" ticked: the set's morphs come in again
            // under numbered names, one step. Past a dozen morphs it merges
            // none, as kMorphCreation makes none.
            if (std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> all(mesh->GetMorphList()); all && all->Count() >= 12)
                break;
            ExportAndMergeSet(392, ".MorSet");
            break;
        }
        case kCreateUnion: {
            // Create New Morph..., a name typed and taken with OK (a name a
            // morph has is refused: the user gives up). The new union is
            // current, so the next chisel stroke makes the ball's morph of it
            // in its own step. Past a dozen unions it makes none, as
            // kMorphCreation makes no morph past a dozen.
            if (std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project->GetMorphUnionList());
                unions && unions->Count() >= 12)
                break;
            Command(208);
            if (!W().RenameWindow || !W().RenameWindow->Shown) break;
            static const char* const names[] = {"Bump", "Dent", "New Morph"};
            W().RenameWindow->NameField->EditField->SetText(names[rng() % std::size(names)]);
            AcceptName();
            if (W().RenameWindow->Shown) W().RenameWindow->Cancel();
            break;
        }
        case kLayerSetRead: {
            // File > Export of a layer set, and at the next draw File >
            // Import of that file: the layers and the ball's polygon layers
            // as they were then come back, one step.
            TKSN_ExportWindow* exporter = KSN_GetExportWindow();
            TKSN_ImportWindow* importer = KSN_GetImportWindow();
            if (!exporter || !importer) break;
            const std::string name = "ksn_soak_" + std::to_string(getpid()) + ".LaySet";
            const std::string set = (std::filesystem::temp_directory_path() / name).string();
            if (!std::filesystem::exists(set)) {
                exporter->FileName = set;
                Command(394);
                break;
            }
            importer->Execute(set.c_str());   // a layer set is read at once, without the window
            Pump();
            Frame();
            std::remove(set.c_str());
            break;
        }
        case kMorphTargetImport: {
            // File > Export of the ball as an OBJ, then Import Morph
            // Target... of that file: the shape as shown becomes a morph,
            // which goes where the Manager sorts it, one step. (With every
            // polygon hidden the OBJ holds no vertex, and the import refuses
            // it.) Past a dozen morphs it imports none, as kMorphCreation
            // makes none.
            if (std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> all(mesh->GetMorphList()); all && all->Count() >= 12)
                break;
            TKSN_ExportWindow* exporter = KSN_GetExportWindow();
            if (!exporter) break;
            static const char* const names[] = {"Bump", "Dent", "smile"};
            const std::string folder = (std::filesystem::temp_directory_path() / ("ksn_soak_" +
                                        std::to_string(getpid()))).string();
            std::filesystem::create_directories(folder);
            const std::string target = folder + "/" + names[rng() % std::size(names)] + ".obj";
            exporter->FileName = target;
            KSN_FileFormats_RegisterHooks();   // as start-up does: the OBJ writer and reader
            Command(389);
            Provider.Choices.assign(1, target);
            Command(372);
            Provider.Choices.clear();
            std::filesystem::remove_all(folder);
            break;
        }
        case kSelectionSetMerge: {
            // File > Export of the ball's selection set, then File > Import
            // of that file with "Merge Set" ticked: the set's selections come
            // in again under numbered names, one step. Past a dozen
            // selections (the head tool's parts count) it merges none.
            if (std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> all(mesh ? mesh->GetSelectionList() : nullptr);
                !all || all->Count() >= 12)
                break;
            ExportAndMergeSet(390, ".SelSet");
            break;
        }
        case kGroupRename: {
            // Rename Group on one of the ball's polygon groups, as
            // kMaterialRename does for materials.
            HighlightOne<TQORGroup2>(mesh ? mesh->Groups2 : nullptr, rng);
            Command(363);
            if (!W().RenameWindow || !W().RenameWindow->Shown) break;
            static const char* const names[] = {"Head", "Body", "Default"};
            W().RenameWindow->NameField->EditField->SetText(names[rng() % std::size(names)]);
            AcceptName();
            // A name another group has is refused: the user gives up.
            if (W().RenameWindow->Shown) W().RenameWindow->Cancel();
            break;
        }
        case kStrengthLimit: {
            // A Min or Max Strength typed into a union's row in the Manager,
            // maybe past the strength it holds. (A morph's own limits give
            // way to its union's whenever the union's values are handed
            // down, so the rows a user types them in are the unions'.)
            std::vector<uint32_t> targets;
            std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project->GetMorphUnionList());
            for (TKSN_MorphUnion* u : *unions)
                if (u && !u->IsBaseVertices()) targets.push_back(u->GetID());
            if (targets.empty()) break;
            static const float percents[] = {-50.0f, 0.0f, 20.0f, 50.0f, 100.0f, 150.0f};
            TGui_EditField field;
            field.SetFloatValue(percents[rng() % std::size(percents)], nullptr, false);
            auto* e = new TQOREvent(KestruneEvents_CommandCB, targets[rng() % targets.size()], rng() % 2 ? 221 : 222);
            e->dispatcherID = field.GetID();
            e->operationMode = 1;
            QOREvents_PushEvent(e);
            Pump();
            Frame();
            break;
        }
        case kGroupCommand: {
            HighlightOne<TQORGroup2>(mesh ? mesh->Groups2 : nullptr, rng);
            static const int commands[] = {361, 361, 362, 359};
            const int command = commands[rng() % std::size(commands)];
            Command(command);
            if (command == 359) AcceptName();
            break;
        }
        case kMapCommand: {
            Project->ClearManagerSelections(nullptr);
            std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(Project->GetMapList());
            if (maps && maps->Count() > 0) (*maps)[int(rng() % unsigned(maps->Count()))]->multiSelected = true;
            // Resize, invert, grey, clear, normalise, fold the alpha mask in,
            // and a picture imported into the current map layer.
            static const int commands[] = {459, 461, 462, 463, 460, 476, 383};
            const int command = commands[rng() % std::size(commands)];
            if (command == 383) Provider.Choices.assign(1, Picture);
            Command(command);
            Provider.Choices.clear();
            break;
        }
        case kMorphCommand: {
            // Bake works on the highlighted unions, else on the highlighted
            // morphs of the object.
            Project->ClearManagerSelections(nullptr);
            std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(mesh->GetMorphList());
            std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project->GetMorphUnionList());
            if (rng() % 2 && unions && unions->Count() > 0)
                (*unions)[int(rng() % unsigned(unions->Count()))]->multiSelected = true;
            else
                for (TKSN_Morph* m : *morphs)
                    if (m && m != mesh->BaseVerticesMorph && m != mesh->TempMorph) m->multiSelected = rng() % 2 == 0;
            // Bake, Clear Current and Swap (the current morph mirrored).
            static const int commands[] = {219, 219, 223, 215};
            Command(commands[rng() % std::size(commands)]);
            break;
        }
        case kIdle:
            Idle();
            Pump();
            break;
        case kInitializeObject: InitializeBall(); break;
        case kUndo: Command(148); break;
        case kRedo: Command(149); break;
        case kPaintStroke: {
            if (ShowOrUnlockBeforePainting()) break;
            SetMode(3);
            const std::vector<TKSN_Tool*> tools = PaintTools();
            UseTool(tools[rng() % tools.size()]);
            for (int k = 0; k < 3; ++k) App->paintColor[k] = float(rng() % 256) / 255.0f;
            RandomStroke(rng);
            break;
        }
        case kSelectionBrushStroke: {
            SetMode(1);
            const std::vector<TKSN_Tool*> tools = SelectionBrushes();
            UseTool(tools[rng() % tools.size()]);
            if (std::getenv("KSN_SOAK_TRACE")) std::printf("   tool %s\n", App->currentTool->IconName);
            RandomStroke(rng);
            break;
        }
        case kObjectTransform: {
            SetMode(1);
            const std::vector<TKSN_Tool*> tools = TransformTools();
            UseTool(tools[rng() % tools.size()]);
            RandomStroke(rng, PastTheClickGate);
            break;
        }
        case kTouchupModelEdit: {
            // A button of the touch-up modeller's panel on the selection the
            // ball has (on the morph tab, as the chisels: the tab itself is
            // part of what the document shows).
            SetMode(1);
            TKSN_TouchupModeler* modeler = nullptr;
            for (TKSN_Tool* t : *App->modelingTools)
                if (auto* found = dynamic_cast<TKSN_TouchupModeler*>(t); found && !found->IsSymmetricModeler) {
                    modeler = found;
                    break;
                }
            if (!modeler) break;
            if (modeler->Parameters->Count() == 0) modeler->UpdateParameters();
            static const int commands[] = {1, 3, 4, 5, 6, 12, 13};
            const int command = commands[rng() % std::size(commands)];
            TKSN_Parameter* button = nullptr;
            for (TKSN_Parameter* parameter : *modeler->Parameters)
                if (parameter && parameter->Command == command) button = parameter;
            if (!button) break;
            QOREvents_PushEvent(new TQOREvent(command == 1 ? TKSN_MergeVerticesModeler::CommandCB
                                                           : TKSN_TouchupModeler::CommandCB,
                                              button->GetID(), command));
            Pump();
            Frame();
            break;
        }
        case kPaintWizard: {
            // The Execute button of the wizard in the paint-tool list, with
            // small maps and options drawn at random.
            TKSN_PaintWizard* wizard = nullptr;
            for (TKSN_Tool* tool : *App->paintTools)
                if ((wizard = dynamic_cast<TKSN_PaintWizard*>(tool))) break;
            if (!wizard) break;
            wizard->AutoUV = rng() % 2 == 0;
            wizard->BumpMap = rng() % 3 == 0;
            wizard->TransparencyMap = rng() % 3 == 0;
            wizard->ClearExisting = rng() % 4 == 0;
            // Drawn last, so the draws before keep what earlier runs made.
            wizard->DisplacementMap = rng() % 3 == 0;
            wizard->Width = wizard->Height = 64;
            wizard->ClearParameters();
            wizard->UpdateParameters();
            uint32_t button = 0;
            for (TKSN_Parameter* parameter : *wizard->Parameters)
                if (parameter && parameter->GetType() == 5) button = parameter->GetID();
            QOREvents_PushEvent(new TQOREvent(TKSN_PaintWizard::CommandCB, button, KSN_MODEL_COMMAND_RUN));
            Pump();
            Frame();
            break;
        }
        case kSubdivide: {
            // The Model tab resolves without morphs; the tab the document
            // was in comes back, so only the edit itself tells.
            auto* tool = KSN_FindModeler<TKSN_SubdivideModeler>();
            if (!tool) break;
            const int tab = App->GetToolTypeTab();
            SetMode(4);
            tool->Iterations = 1;
            tool->Smoothing = rng() % 2 ? 0.0f : 0.5f;
            tool->NormalizeSubdivision = rng() % 4 == 0;
            // Kept small: each pass multiplies the divided region by four.
            tool->MaximumPolygons = 20000;
            QOREvents_PushEvent(new TQOREvent(TKSN_SubdivideModeler::CommandCB, 0, rng() % 3 ? 1 : 3));
            Pump();
            Frame();
            SetMode(tab);
            UseEveryMorphAndSelection();
            break;
        }
        case kPolygonReduction: {
            // The reduction button works on any tab.
            auto* tool = KSN_FindModeler<TKSN_PolygonReductionModeler>();
            if (!tool) break;
            if (!tool->Parameters || tool->Parameters->Count() == 0) tool->UpdateAllParameters();
            uint32_t button = 0;
            for (TKSN_Parameter* parameter : *tool->Parameters)
                if (parameter && parameter->Command == KSN_MODEL_COMMAND_RUN) button = parameter->GetID();
            tool->ReductionAmount = 0.1f + 0.1f * float(rng() % 5);
            tool->PreserveOpenEdges = rng() % 2 == 0;
            QOREvents_PushEvent(new TQOREvent(TKSN_PolygonReductionModeler::CommandCB, button, KSN_MODEL_COMMAND_RUN));
            Pump();
            Frame();
            UseEveryMorphAndSelection();
            break;
        }
        case kBleedMapsCommand: BleedHighlightedMaps(rng); break;
        case kExtrude: {
            // The panel's button on the Model tab (its only tab), with a
            // direction and a length rule drawn at random; the tab the
            // document was in comes back, as for the subdivision.
            auto* tool = KSN_FindModeler<TKSN_ExtrudeModeler>();
            if (!tool) break;
            const int tab = App->GetToolTypeTab();
            SetMode(4);
            tool->DirectionType = int32_t(rng() % TKSN_ExtrudeModeler::DirectionCount);
            tool->LengthType = int32_t(rng() % TKSN_ExtrudeModeler::LengthTypeCount);
            tool->RelativeLength = 0.05f * float(1 + rng() % 4) * (rng() % 4 ? 1.0f : -1.0f);
            tool->AbsoluteLength = 0.01f * float(1 + rng() % 5);
            tool->ClearParameters();
            tool->UpdateAllParameters();
            uint32_t button = 0;
            for (TKSN_Parameter* parameter : *tool->Parameters)
                if (parameter && parameter->GetType() == KSN_PARAM_BUTTON) button = parameter->GetID();
            // The ball is closed: selected wholly or not at all it has no
            // border to extrude, and the soak's strokes seldom leave a patch.
            // Half the time the user selects one first, in the same step (the
            // button pressed before the next frame).
            if (rng() % 2) SelectPatchOfTheBall(rng);
            QOREvents_PushEvent(new TQOREvent(TKSN_ExtrudeModeler::CommandCB, button, KSN_MODEL_COMMAND_RUN));
            Pump();
            Frame();
            SetMode(tab);
            UseEveryMorphAndSelection();
            break;
        }
        case kSymmetryUtility: {
            // A button of the symmetry modeller's panel on the ball's
            // selection; "Use Symmetry" mostly on (off, two of them are
            // refused), as the user left it afterwards. The question of
            // Create Symmetric Half is answered at random.
            TKSN_TouchupModeler* modeler = nullptr;
            for (TKSN_Tool* t : *App->modelingTools)
                if (auto* found = dynamic_cast<TKSN_TouchupModeler*>(t); found && found->IsSymmetricModeler) {
                    modeler = found;
                    break;
                }
            if (!modeler) break;
            SetMode(1);
            static const int commands[] = {7, 8, 9, 10, 11};
            const int command = commands[rng() % std::size(commands)];
            const bool useSymmetry = Project->UseSymmetry;
            Project->UseSymmetry = rng() % 4 != 0;
            // The button is looked up on the panel of the active tool: the
            // events that choosing the tool raises may build the panel's
            // parameters anew, and a button found before would be gone.
            UseTool(modeler);
            if (modeler->Parameters->Count() == 0) modeler->UpdateParameters();
            TKSN_Parameter* button = nullptr;
            for (TKSN_Parameter* parameter : *modeler->Parameters)
                if (parameter && parameter->Command == command) button = parameter;
            if (!button) {
                Project->UseSymmetry = useSymmetry;
                break;
            }
            QOREvents_PushEvent(new TQOREvent(TKSN_TouchupModeler::CommandCB, button->GetID(), command));
            Pump();
            Frame();
            Project->UseSymmetry = useSymmetry;
            UseEveryMorphAndSelection();
            break;
        }
        case kTilePreset: {
            // Ctrl+Shift+digit on a preset holding a random tiling set-up
            // (the brush image's file unchanged, so nothing is loaded), or
            // on one never stored: one tiling step either way.
            const int n = int(rng() % 10);
            TKSN_TilePreset& preset = TilePresets[n];
            preset.Set = rng() % 4 != 0;
            // A set-up the tile tool can make: a turn about the view axis.
            std::uniform_real_distribution<float> value(-1.0f, 1.0f), size(0.2f, 2.0f), turn(0.0f, 6.2831853f);
            preset.MappingStyle = int(rng() % 4);
            const float angle = turn(rng);
            const float rotation[16] = {std::cos(angle), -std::sin(angle), 0, 0, std::sin(angle), std::cos(angle), 0, 0,
                                        0, 0, 1, 0, 0, 0, 0, 1};
            std::copy(rotation, rotation + 16, preset.TileRotationMatrix);
            for (float& c : preset.TileCentre) c = value(rng);
            preset.TileWidth = size(rng);
            preset.TileHeight = size(rng);
            preset.TileRepeat = 0.5f + float(rng() % 8);
            // Auto-align off: on, every stroke turns the tile to the view,
            // a change of the document that is meant to have no step.
            preset.AutoAlign = false;
            preset.BrushFileName = CurrentBrushFileName;
            auto apply = std::make_unique<TQOREvent>(Kestrune_SpecialHotkeys, 0, 3);
            apply->intParameters[0] = n;
            Kestrune_SpecialHotkeys(apply.get());
            Pump();
            Frame();
            break;
        }
        case kModelClick: {
            // A click (or a short drag) of a modelling tool in the view on
            // the Model tab: the touch-up modeller in one of its six direct
            // modes (merge points takes a second click), or the polygon
            // reduction on the corner or edge under the pointer.
            const bool reduce = rng() % 3 == 0;
            TKSN_Tool* tool = nullptr;
            for (TKSN_Tool* t : *App->modelingTools) {
                auto* touchup = dynamic_cast<TKSN_TouchupModeler*>(t);
                if (reduce ? dynamic_cast<TKSN_PolygonReductionModeler*>(t) != nullptr
                           : touchup && !touchup->IsSymmetricModeler) {
                    tool = t;
                    break;
                }
            }
            if (!tool) break;
            if (auto* touchup = dynamic_cast<TKSN_TouchupModeler*>(tool))
                touchup->OperationType = int32_t(rng() % 6);
            const int tab = App->GetToolTypeTab();
            SetMode(4);
            UseTool(tool);
            std::uniform_real_distribution<float> where(-0.3f, 0.3f), step(-0.04f, 0.04f);
            const float x = where(rng), y = where(rng);
            const auto* touchup = dynamic_cast<TKSN_TouchupModeler*>(tool);
            if (touchup && touchup->OperationType == TKSN_TouchupModeler::TypeMergePoints) {
                // Escape first forgets a point picked by an earlier action:
                // the two clicks make one pair, one step.
                tool->OnKeyPress(Project->GetPolyMesh(), 27);
                Stroke(x, y, {});
                Stroke(x + step(rng), y + step(rng), {});
            } else {
                Stroke(x, y, {{step(rng), step(rng)}});
            }
            SetMode(tab);
            UseEveryMorphAndSelection();
            break;
        }
        case kFaceloom: {
            // A button of the head-morphing tool's panel on the morph tab:
            // Random Head, a part of the head, Update, Reset or Create Empty
            // Selections (with every preset there: no change, no step), with
            // its sliders where the user left them. Its random factors come from
            // the shared generator, seeded here so that a replay draws the
            // same head.
            TKSN_Faceloom* tool = Faceloom();
            if (!tool) break;
            SetMode(1);
            UseTool(tool);
            if (tool->Parameters->Count() == 0) tool->UpdateParameters();
            tool->Symmetry = 0.25f * float(rng() % 5);
            tool->Template->Strength = 0.5f + 0.25f * float(rng() % 5);
            tool->Template->Touchup = 0.5f * float(rng() % 3);
            std::vector<TKSN_Parameter*> buttons;
            for (TKSN_Parameter* parameter : *tool->Parameters)
                if (parameter && parameter->GetType() == KSN_PARAM_BUTTON && parameter->Command != 10006)
                    buttons.push_back(parameter);
            if (buttons.empty()) break;
            TKSN_Parameter* button = buttons[rng() % buttons.size()];
            QORSetRandomSeed(int32_t(rng() & 0x7fffffffu));
            QOREvents_PushEvent(new TQOREvent(TKSN_Faceloom::CommandCB, button->GetID(), button->Command));
            Pump();
            Frame();
            break;
        }
        case kMorphStrength: {
            // A strength dragged on a union's gauge in the Manager (morphs
            // have none): the press opens the step, the value is set, the
            // release closes it (a step that changed nothing is dropped).
            std::vector<uint32_t> targets;
            std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unions(Project->GetMorphUnionList());
            for (TKSN_MorphUnion* u : *unions)
                if (u && !u->IsBaseVertices()) targets.push_back(u->GetID());
            if (targets.empty()) break;
            static const float strengths[] = {0.0f, 0.25f, 0.5f, 1.0f, 1.5f};
            const uint32_t target = targets[rng() % targets.size()];
            const float strength = strengths[rng() % std::size(strengths)];
            auto gaugeButton = [](uint8_t state) {
                TQOREvent bracket(Kestrune_Events_InterfaceVariablesCB, 0, 67);
                bracket.operationMode = 1;
                bracket.SetMouseState(state);
                Kestrune_Events_InterfaceVariablesCB(&bracket);
            };
            gaugeButton(0);
            TQOREvent set(Kestrune_Events_InterfaceVariablesCB, 0, 66);
            set.operationMode = 1;
            set.intParameters[0] = int(target);
            set.floatParameters[0] = 100.0f * strength;
            Kestrune_Events_InterfaceVariablesCB(&set);
            gaugeButton(1);
            Pump();
            Frame();
            break;
        }
        case kSelectionType: {
            // The mode bar's vertex or polygon selection switch.
            TQOREvent e(Kestrune_Events_InterfaceVariablesCB, 0, rng() % 2 ? 95 : 96);
            e.operationMode = 1;
            Kestrune_Events_InterfaceVariablesCB(&e);
            Pump();
            Frame();
            break;
        }
        case kSymmetricMorph: {
            // The deformers' panel buttons that mirror the current morph,
            // right onto left or left onto right.
            SetMode(1);
            const std::vector<TKSN_Tool*> tools = DeformerTools();
            UseTool(tools[rng() % tools.size()]);
            QOREvents_PushEvent(new TQOREvent(TKSN_Deformer::SymmetricMorphCB, 0, int(rng() % 2)));
            Pump();
            Frame();
            break;
        }
        case kTransformReset: {
            // The transform tools' buttons that put the position, rotation
            // or scale back.
            SetMode(1);
            const std::vector<TKSN_Tool*> tools = TransformTools();
            UseTool(tools[rng() % tools.size()]);
            QOREvents_PushEvent(new TQOREvent(TKSN_Transform::CommandCB, 0, 1 + int(rng() % 3)));
            Pump();
            Frame();
            break;
        }
        case kManagerSelectCommand: {
            // The Manager's select and unselect commands on a highlighted
            // material, polygon group or the ball itself, Swap Left and
            // Right, and Apply on a highlighted preset selection.
            static const int commands[] = {234, 252, 253, 254, 255, 256, 257, 251};
            const int command = commands[rng() % std::size(commands)];
            if (command == 251 && mesh) {
                Project->ClearManagerSelections(nullptr);
                std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> presets(mesh->GetSelectionList());
                if (presets && presets->Count() > 0)
                    (*presets)[int(rng() % unsigned(presets->Count()))]->multiSelected = true;
            }
            if (command == 252 || command == 253) HighlightOne<TQORMaterial>(mesh ? mesh->Materials : nullptr, rng);
            if (command == 254 || command == 255) HighlightOne<TQORGroup2>(mesh ? mesh->Groups2 : nullptr, rng);
            if (command == 256 || command == 257) {
                Project->ClearManagerSelections(nullptr);
                if (Ball()) Ball()->multiSelected = true;
            }
            Command(command);
            break;
        }
        case kPickerClick: {
            // A click of the picker on the ball: its object, material, map,
            // polygon group or element.
            SetMode(1);
            TKSN_Picker* picker = nullptr;
            for (TKSN_Tool* t : *App->selectionTools)
                if ((picker = dynamic_cast<TKSN_Picker*>(t))) break;
            if (!picker) break;
            picker->PickType = int32_t(rng() % 5);
            UseTool(picker);
            std::uniform_real_distribution<float> where(-0.3f, 0.3f);
            const float x = where(rng), y = where(rng);
            Stroke(x, y, {});
            break;
        }
        default: break;
        }
        Provider.Answers.clear();
        Project->ClearManagerSelections(nullptr);
    }

    // [SECTION] Running a list

    struct TOutcome {
        bool Failed = false;
        size_t FailedAt = 0;   // the action after which the failure showed
        std::string Message;
    };

    // Runs the actions; after each one checks both lists and that undo and
    // redo return to the document each step was made from. Then redoes what
    // is left to redo (the newest document), undoes everything (back to the
    // start) and redoes everything (to the newest document again), checking
    // every step on the way.
    TOutcome Run(const std::vector<TAction>& actions)
    {
        TOutcome outcome;
        auto fail = [&](size_t at, const std::string& message) {
            if (outcome.Failed) return;
            outcome.Failed = true;
            outcome.FailedAt = at;
            outcome.Message = message;
        };
        const TDocumentState start = CaptureState();
        // The document before each step of the undo list and of the redo list.
        std::vector<TDocumentState> undoStates, redoStates;
        // The step number of each entry of undoStates, to tell which step
        // left the list when one goes without an Undo.
        std::vector<int32_t> undoStepNumbers;
        TDocumentState present = start;
        bool trimmedAny = false;

        const bool trace = std::getenv("KSN_SOAK_TRACE") != nullptr;
        auto step = [&](const TAction& action, size_t i) {
            if (trace) std::printf("%zu: %s (seed %u)\n", i, KindName(action.Kind), action.Seed);
            const int undoSteps = CountSteps(Project->UndoList), redoSteps = CountSteps(Project->RedoList);
            auto newestStep = [] { return Project->UndoList ? Project->UndoList->GetLast()->StepNumber : -1; };
            const int32_t newestBefore = newestStep();
            Perform(action);
            const std::string lists = CheckList(Project->UndoList, "undo list") + CheckList(Project->RedoList, "redo list");
            if (!lists.empty()) fail(i, lists);
            const int undoNow = CountSteps(Project->UndoList), redoNow = CountSteps(Project->RedoList);
            const TDocumentState now = CaptureState();
            if (trace) std::printf("   sub-division level: %d vertices\n", BallMesh() && BallMesh()->GetSubD_MaxLevel() ? BallMesh()->GetSubD_MaxLevel()->GetVCount() : 0);
            if (trace) std::printf("   undo list %s\n   redo list %s\n   changed:\n%s", ListKinds(Project->UndoList).c_str(),
                                   ListKinds(Project->RedoList).c_str(), present.Difference(now).c_str());
            if (action.Kind == kUndo && undoSteps > 0) {
                if (!(undoStates.back() == now))
                    fail(i, "Undo did not give back the document the step was made from:\n" +
                                undoStates.back().Difference(now));
                undoStates.pop_back();
                undoStepNumbers.pop_back();
                redoStates.push_back(present);
                // An undone modelling step takes the steps undone before it along.
                while (int(redoStates.size()) > redoNow) redoStates.erase(redoStates.begin());
            } else if (action.Kind == kRedo && redoSteps > 0) {
                if (!(redoStates.back() == now))
                    fail(i, "Redo did not give back the document the step was undone from:\n" +
                                redoStates.back().Difference(now));
                redoStates.pop_back();
                undoStates.push_back(present);
                undoStepNumbers.push_back(newestStep());
            } else if (newestStep() > newestBefore) {
                // The limit may have trimmed old steps as this one joined.
                int32_t steps = 0;
                for (TKSN_Undo_Node* n = Project->UndoList->GetLast(); n; n = n->Prev)
                    if (n->StepNumber > newestBefore && (!n->Next || n->Next->StepNumber != n->StepNumber)) ++steps;
                if (steps != 1) fail(i, "one action recorded " + std::to_string(steps) + " steps");
                undoStates.push_back(present);
                undoStepNumbers.push_back(newestStep());
                if (redoNow != 0) fail(i, "a new step left the redo list");
                redoStates.clear();
            } else if (!(present == now)) {
                fail(i, "the document changed without an undo step:\n" + present.Difference(now));
            }
            // The limit trims the oldest steps; the idle pass drops a step
            // that no longer holds anything (a stroke whose maps are gone).
            if (int(undoStates.size()) > undoNow) {
                std::set<int32_t> listed;
                for (TKSN_Undo_Node* n = Project->UndoList; n; n = n->Next) listed.insert(n->StepNumber);
                for (size_t k = undoStates.size(); k-- > 0;)
                    if (!listed.count(undoStepNumbers[k])) {
                        undoStates.erase(undoStates.begin() + ptrdiff_t(k));
                        undoStepNumbers.erase(undoStepNumbers.begin() + ptrdiff_t(k));
                        trimmedAny = true;
                    }
                if (int(undoStates.size()) != undoNow) fail(i, "the undo list lost a step that was not recorded");
            }
            present = now;
        };

        for (size_t i = 0; i < actions.size() && !outcome.Failed; ++i) step(actions[i], i);
        const size_t end = actions.size();
        for (int guard = 0; !outcome.Failed && Project->RedoList && guard < 100000; ++guard) step({kRedo, 0}, end);
        const TDocumentState newest = present;
        // Undoing a modelling, transform or map-creation step leaves nothing
        // to redo, and the limit trims the redo list as it grows (fresh
        // inverses weigh more than the steps they undo once the idle pass
        // has compressed those): then the way back is checked step by step
        // only, for the redo list no longer leads to the newest document.
        bool modelUndone = false;
        int undone = 0;
        for (int guard = 0; !outcome.Failed && Project->UndoList && guard < 100000; ++guard) {
            const int32_t last = Project->UndoList->GetLast()->StepNumber;
            for (TKSN_Undo_Node* n = Project->UndoList->GetLast(); n && n->StepNumber == last; n = n->Prev)
                modelUndone = modelUndone || n->Kind == KSN_UNDO_MODEL || n->Kind == KSN_UNDO_TRANSFORM;
            step({kUndo, 0}, end);
            ++undone;
        }
        // The limit may have dropped the oldest steps; only a complete list
        // leads back to the start.
        if (!outcome.Failed && undoStates.empty() && !trimmedAny) {
            if (!(start == present)) fail(end, "undoing everything did not give back the start:\n" + start.Difference(present));
        }
        if (outcome.Failed || modelUndone || CountSteps(Project->RedoList) != undone) return outcome;
        for (int guard = 0; !outcome.Failed && Project->RedoList && guard < 100000; ++guard) step({kRedo, 0}, end);
        if (!outcome.Failed && !(newest == present))
            fail(end, "redoing everything did not give back the newest document:\n" + newest.Difference(present));
        return outcome;
    }

    // Fresh start: the fixture is torn down and set up again, with the undo
    // limit of the run (a replay of a 1 MB run trims the same steps).
    void Restart()
    {
        const int limit = App ? App->undoLimit : 1024;
        TearDown();
        SetUp();
        if (App) App->undoLimit = limit;
    }

    // The kinds of a list's nodes, steps apart: "1000 1002 | 1001".
    static std::string ListKinds(TKSN_Undo_Node* list)
    {
        std::string out;
        for (TKSN_Undo_Node* n = list; n; n = n->Next) {
            if (n->Prev && n->Prev->StepNumber != n->StepNumber) out += "| ";
            out += std::to_string(n->Kind) + " ";
        }
        return out;
    }

    static std::vector<TAction> RandomActions(uint32_t seed, int count, const std::vector<int>& weights)
    {
        std::mt19937 rng(seed);
        std::discrete_distribution<int> kind(weights.begin(), weights.end());
        std::vector<TAction> actions;
        for (int i = 0; i < count; ++i) actions.push_back({kind(rng), uint32_t(rng())});
        return actions;
    }

    static std::string Describe(const std::vector<TAction>& actions)
    {
        std::ostringstream out;
        for (size_t i = 0; i < actions.size(); ++i)
            out << "  " << i << ": " << KindName(actions[i].Kind) << " (seed " << actions[i].Seed << ")\n";
        out << "replay with KSN_SOAK_REPLAY=\"";
        for (size_t i = 0; i < actions.size(); ++i) out << (i ? " " : "") << actions[i].Kind << ":" << actions[i].Seed;
        out << "\" --gtest_filter=UndoSoakFixture.ReplaysAGivenList\n";
        return out.str();
    }

    // What kind of failure a message tells of: its first line and the names
    // of the sections it lists, so that shrinking keeps to the same fault.
    static std::string Signature(const std::string& message)
    {
        std::istringstream in(message);
        std::string line, out;
        std::getline(in, out);
        while (std::getline(in, line))
            if (line.size() > 2 && line[0] == ' ' && line[1] == ' ' && line[2] != ' ') out += "|" + line.substr(0, line.find(':'));
        return out;
    }

    // Drops actions while the run still fails the same way, first in halves, then one by
    // one, within a bounded number of replays; prints what is left.
    std::string Shrink(std::vector<TAction> actions, const TOutcome& first)
    {
        actions.resize(std::min(actions.size(), first.FailedAt + 1));
        TOutcome last = first;
        int replays = 0;
        // A long run's replays are long too: shrinking stops after a minute
        // and prints what it has.
        // (KSN_SOAK_SHRINK_SECONDS gives a hand-run soak longer).
        const char* secondsText = std::getenv("KSN_SOAK_SHRINK_SECONDS");
        const int seconds = secondsText ? std::atoi(secondsText) : 60;
        const int maxReplays = secondsText ? 100000 : 120;
        const auto started = std::chrono::steady_clock::now();
        auto more = [&] {
            return replays < maxReplays && std::chrono::steady_clock::now() - started < std::chrono::seconds(seconds);
        };
        for (size_t chunk = std::max<size_t>(actions.size() / 2, 1); chunk >= 1 && more(); chunk /= 2) {
            for (size_t at = 0; at < actions.size() && more();) {
                std::vector<TAction> shorter = actions;
                shorter.erase(shorter.begin() + long(at), shorter.begin() + long(std::min(at + chunk, shorter.size())));
                if (shorter.empty()) {
                    at += chunk;
                    continue;
                }
                Restart();
                ++replays;
                const TOutcome o = Run(shorter);
                if (o.Failed && Signature(o.Message) == Signature(first.Message)) {
                    actions = shorter;
                    actions.resize(std::min(actions.size(), o.FailedAt + 1));
                    last = o;
                } else {
                    at += chunk;
                }
            }
            if (chunk == 1) break;
        }
        return "shortest failing list found (" + std::to_string(replays) + " replays):\n" + Describe(actions) +
               "failure:\n" + last.Message;
    }
};

} // namespace ksn_soak
