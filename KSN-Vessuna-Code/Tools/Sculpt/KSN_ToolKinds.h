// The tool families and kinds that later subsystems build. Each stands on
// the real bases (TKSN_Tool, TKSN_Brush, TKSN_SelectableTool, the paint and
// touch-up brushes) and has only its name, the name of its icon and the
// flags it sets; the families are kept so that the run-time type tests of
// the application and the project work.
#pragma once

#include "KSN_Brush.h"
#include "KSN_Chisel.h"
#include "KSN_StrokeEngine.h"
#include "KSN_SculptBrush.h"
#include "KSN_Tool.h"
#include "KSN_DeformerKinds.h"
#include "KSN_DeformerShaper.h"
#include "KSN_DeformerTouchup.h"
#include "KSN_Faceloom.h"
// The paint brushes and the brush tiling tool (Tools/Paint).
#include "KSN_PaintBrush.h"
#include "KSN_TouchupBrush.h"
#include "KSN_TileSetupTool.h"
// The selection tools (Tools/Select).
#include "KSN_SelectionBrush.h"
#include "KSN_BoxSelectionBrush.h"
#include "KSN_BitmapBrush.h"
#include "KSN_SelectionBrush_v4.h"

// The modeller base, the extrude tool and the weld and merge-objects panels (Tools/Model).
#include "KSN_Modeler.h"
#include "KSN_ExtrudeModeler.h"
#include "KSN_ObjectTools.h"
#include "KSN_PaintWizard.h"
// The view navigation tools, the object transform tools and the picker (Tools/Select).
#include "KSN_Navigator.h"
#include "KSN_Picker.h"
#include "KSN_Transform.h"

#define KSN_STANDIN_TOOL(Class, Base, Name, Icon)               \
    class Class : public virtual Base {                         \
    public:                                                     \
        Class() { Describe(Name, Icon); }                       \
    };

// TODO(stub): every tool class below stands for its real tool.
KSN_STANDIN_TOOL(TKSN_SubdivideModeler, TKSN_Modeler, "Subdivide", "SubdivideModeler")
KSN_STANDIN_TOOL(TKSN_PolygonReductionModeler, TKSN_Modeler, "Polygon Reduction", "PolygonReductionModeler")
KSN_STANDIN_TOOL(TKSN_CombinedGeometryBrush, TKSN_TouchupBrush, "Combined Geometry", "CombinedGeometryBrush")
KSN_STANDIN_TOOL(TKSN_ConnectedLineBrush, TKSN_TouchupBrush, "Connected Lines", "ConnectedLineBrush")
KSN_STANDIN_TOOL(TKSN_FloodFillBrush, TKSN_TouchupBrush, "Flood Fill", "FloodFillBrush")
KSN_STANDIN_TOOL(TKSN_BleedBrush, TKSN_TouchupBrush, "Bleed Brush", "BleedBrush")
KSN_STANDIN_TOOL(TKSN_ColorGrabberBrush, TKSN_PaintBrush, "Color Grabber", "ColorGrabberBrush")
KSN_STANDIN_TOOL(TKSN_TextureGrabberBrush, TKSN_PaintBrush, "Texture Grabber", "TextureGrabberBrush")
KSN_STANDIN_TOOL(TKSN_ProjectionBrush, TKSN_ColorBrush, "Projection Brush", "ProjectionBrush")

#undef KSN_STANDIN_TOOL

// The touch-up modeller, its symmetry guise and the merge-points tool (Tools/Model).
#include "KSN_TouchupModeler.h"
