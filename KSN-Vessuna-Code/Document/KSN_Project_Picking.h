// The project's pick for a thread other than the main one.
#pragma once

class TKSN_MeshRoot;
class TKSN_Viewport;

// TKSN_Project::GetClosestPolygonAndMesh of the global project, except that
// the viewport's view-volume planes are computed into a copy of this call's
// own: the viewport is only read. The main thread's picks and view changes
// recompute and read the viewport's planes whenever they run.
bool KSN_PickClosestPolygonWithOwnPlanes(TKSN_Viewport* viewport, TKSN_MeshRoot*& mesh, int& polygon, float x,
                                         float y, bool ownMesh, bool owner, float* point);
