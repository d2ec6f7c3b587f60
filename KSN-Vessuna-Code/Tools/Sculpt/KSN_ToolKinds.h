// Every tool family of the application in one place: the sculpt, paint,
// selection, navigation, transform and modelling tools that
// KSN_MakeApplicationTools creates, so that the application and the project
// can tell the families apart at run time.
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
#include "KSN_GeometricBrushes.h"
#include "KSN_Grabbers.h"
#include "KSN_BleedBrush.h"
#include "KSN_ProjectionBrush.h"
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

// The subdivide and polygon reduction tools (Tools/Model).
#include "KSN_SubdivideModeler.h"
#include "KSN_PolygonReductionModeler.h"

// The touch-up modeller, its symmetry guise and the merge-points tool (Tools/Model).
#include "KSN_TouchupModeler.h"
