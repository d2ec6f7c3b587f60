// The hooks start-up registers with the layers below the shell and the
// document: viewports, renderer, meshes and their edit bracket, the tools'
// window hooks, the grid colours of the map views and the exchange polling.
// Each hook looks App and Project up on every call.
#pragma once

void Kestrune_ConnectLowerLayers();
