// The main window's fixed keyboard shortcuts: invisible hot-key nodes under
// the main window, each holding a key, a modifier mask and the event that a
// match pushes. Earlier nodes shadow later ones with the same key, so the
// order of creation is part of the table.
#pragma once

class TQOREvent;

// TODO(stub): the command callback of the subdivide modelling tool (command 1
// subdivide the selection, 3 the current object, 4 every object that can be
// changed) until that tool exists.
bool KSN_SubdivideModeler_CommandCB(TQOREvent* event);
