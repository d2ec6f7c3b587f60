// Shared by the polygon mesh's sources only: the step counters behind
// QORPolyMesh_GetStepCounts.
#pragma once

#include "QORPolyMesh.h"

#include <atomic>
#include <cstdint>

enum class TQORPolyMeshStep { AfterRawBuild, BuildPolygonEdges, BuildPolygonNeighbors, RecalculateNormals, Count };

// The counters, one per step.
std::atomic<uint64_t>* QORPolyMesh_StepCounters();

inline void QORPolyMesh_CountStep(TQORPolyMeshStep step)
{
    QORPolyMesh_StepCounters()[int(step)].fetch_add(1, std::memory_order_relaxed);
}
