// The main window's fixed keyboard shortcuts: invisible hot-key nodes under
// the main window, each holding a key, a modifier mask and the event that a
// match pushes. Earlier nodes shadow later ones with the same key, so the
// order of creation is part of the table.
#pragma once

class TQOREvent;
