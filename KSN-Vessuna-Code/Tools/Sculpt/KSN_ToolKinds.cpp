// The tool framework's side of the application object's declared interface:
// making, linking, testing and deleting the tools.
#include "KSN_ToolKinds.h"

#include "KSN_Application.h"
#include "KSN_ToolList.h"
#include "QORGL.h"

namespace {

// The kinds name their icon; the picture itself comes from the GUI images,
// which start-up loads before it makes the tools. A name the images lack
// leaves the tool without an icon, and the mode bar without its button.
void TakeIcon(TKSN_Tool* tool)
{
    // The tests run left to right, so a null tool is never dereferenced, and a null or empty name
    // leaves Icon as it was. The texture stays owned by the image list; the tool only points at
    // it.
    if (tool && tool->IconName && tool->IconName[0])
        tool->Icon = QORglut_Textures_GetTextureFromList(tool->IconName);
}

} // namespace

// Resets the shared brush values, then builds each tool with new and hands it to one of the
// application's lists. The application and its lists must exist before the call. Nothing here
// checks for earlier tools: a second call would make a second set and overwrite the members that
// point at the first.
void KSN_MakeApplicationTools(TKSN_Application* app)
{
    // These are globals, not tool members, so one assignment serves all tools that share them.
    // SelectionBrushSize is also the size of the deformers and chisels, which therefore start at
    // 0.1 too; their other shared values are not touched here.
    SelectionBrushSize = 0.1f;
    SelectionBrushNewAspect = 1.0f;
    SelectionBrushStrength = 1.0f;
    SelectionBrushHardness = 0.1f;
    PaintBrushSize = 0.1f;
    PaintBrushNewAspect = 1.0f;
    PaintBrushStrength = 1.0f;
    PaintBrushHardness = 0.0f;

    // The constructor has already run when this is entered, so IconName is set, and the icon is in
    // place before the application sees the tool.
    auto add = [app](TKSN_Tool* tool, TKSN_ToolList* list) {
        TakeIcon(tool);
        app->AddToolToList(tool, list);
    };

    // The member and the list refer to the same object, so it must be deleted only once.
    app->moveViewTool = new TKSN_MoveView;
    add(app->moveViewTool, app->navigationTools);
    app->zoomViewTool = new TKSN_ZoomView;
    add(app->zoomViewTool, app->navigationTools);
    app->rotateViewTool = new TKSN_RotateView;
    add(app->rotateViewTool, app->navigationTools);

    add(new TKSN_MoveTransform, app->transformationTools);
    add(new TKSN_RotateTransform, app->transformationTools);
    add(new TKSN_ScaleTransform, app->transformationTools);

    add(new TKSN_SculptBrush, app->sculptTools);
    add(new TKSN_SculptSmoothBrush, app->sculptTools);
    add(new TKSN_SculptEraserBrush, app->sculptTools);

    add(new TKSN_SubdivideModeler, app->modelingTools);
    add(new TKSN_PolygonReductionModeler, app->modelingTools);
    add(new TKSN_ExtrudeModeler, app->modelingTools);
    add(new TKSN_TouchupModeler, app->modelingTools);
    // A second instance of the same class, so a type test cannot tell the two apart. The switch
    // comes before add because TakeIcon reads IconName just once; a name changed later would not
    // reach Icon.
    auto* symmetric = new TKSN_TouchupModeler;
    symmetric->MakeSymmetricModeler();
    add(symmetric, app->modelingTools);
    add(new TKSN_MergeObjects, app->modelingTools);

    add(new TKSN_Picker, app->selectionTools);
    add(new TKSN_BoxSelectionBrush, app->selectionTools);
    add(new TKSN_FreeHandSelectionBrush, app->selectionTools);
    add(new TKSN_BasicSelectionBrush_v4, app->selectionTools);
    add(new TKSN_TouchupSelectionBrush_v4, app->selectionTools);
    add(new TKSN_EraserSelectionBrush_v4, app->selectionTools);

    add(new TKSN_BulgeChisel, app->deformationTools);
    add(new TKSN_ResurfaceChisel, app->deformationTools);
    add(new TKSN_ContourChisel, app->deformationTools);
    add(new TKSN_TouchupChisel, app->deformationTools);
    // A null entry skips the icon lookup and goes to AddToolToList as null, here between the
    // chisels and the deformers.
    add(nullptr, app->deformationTools);
    add(new TKSN_MoveInPlane, app->deformationTools);
    add(new TKSN_Rotate, app->deformationTools);
    add(new TKSN_Scale, app->deformationTools);
    add(new TKSN_Bulge, app->deformationTools);
    add(new TKSN_GeometricShaper, app->deformationTools);
    add(new TKSN_TouchupDeformer, app->deformationTools);

    add(new TKSN_WeldVertices, app->additionalUtilities);
    app->faceloomTool = new TKSN_Faceloom;
    add(app->faceloomTool, app->additionalUtilities);

    // Takes its icon directly instead of through add, so it is put in no list here and is reached
    // through this member.
    app->layerBrushTool = new TKSN_LayerBrush;
    TakeIcon(app->layerBrushTool);

    add(new TKSN_ColorBrush, app->paintTools);
    add(new TKSN_CloneBrush, app->paintTools);
    add(new TKSN_RetouchBrush, app->paintTools);
    add(new TKSN_ColorCorrectionBrush, app->paintTools);
    add(new TKSN_LightAdjustBrush, app->paintTools);
    add(new TKSN_TouchupEtcBrush, app->paintTools);
    add(new TKSN_CombinedGeometryBrush, app->paintTools);
    add(new TKSN_ConnectedLineBrush, app->paintTools);
    add(new TKSN_FloodFillBrush, app->paintTools);
    add(new TKSN_BleedBrush, app->paintTools);
    add(new TKSN_EraserBrush, app->paintTools);
    add(nullptr, app->paintTools);
    // Both grabbers are made first and then added in the opposite order, colour before texture.
    app->textureGrabberTool = new TKSN_TextureGrabberBrush;
    app->colorGrabberTool = new TKSN_ColorGrabberBrush;
    add(app->colorGrabberTool, app->paintTools);
    add(app->textureGrabberTool, app->paintTools);
    add(nullptr, app->paintTools);
    add(new TKSN_ProjectionBrush, app->paintTools);
    add(new TKSN_PaintWizard, app->paintTools);
    auto* tileSetup = new TKSN_TileSetupTool;
    app->tileSetupTool = tileSetup;
    add(tileSetup, app->paintTools);
}

// The virtual destructor lets a base pointer delete any kind, and null is harmless. List entries,
// application members and LinkedTool pointers to the tool are not cleared.
void KSN_DeleteTool(TKSN_Tool* tool) { delete tool; }

// Sets only the tool's back pointer; it does not insert the tool into the list.
void KSN_SetToolList(TKSN_Tool* tool, TKSN_ToolList* list)
{
    if (tool) tool->ToolList = list;
}

// Also true for classes derived from the paint brush, such as TKSN_ColorGrabberBrush; a null tool
// gives false.
bool KSN_IsPaintBrush(const TKSN_Tool* tool) { return dynamic_cast<const TKSN_PaintBrush*>(tool) != nullptr; }

bool KSN_IsSelectableTool(const TKSN_Tool* tool)
{
    // TKSN_SelectableTool is not derived from TKSN_Tool, so this is a sideways cast that only the
    // object's run-time type can settle. Null gives false.
    return dynamic_cast<const TKSN_SelectableTool*>(tool) != nullptr;
}

