// The physical memory the system can give this process now, for work that
// would otherwise allocate until the system kills the process (a subdivision
// level of a huge polygon budget). Read afresh on every call; any thread.
#pragma once

#include <cstdint>

// Bytes the system can give without swapping: the kernel's estimate of
// available memory (free memory plus the caches it can drop), lowered to
// what is left under the process's memory limit when it runs in a limited
// control group. UINT64_MAX when the system tells neither.
uint64_t QORAvailablePhysicalMemory();
// Tests answer QORAvailablePhysicalMemory through this hook, so that a limit
// can be met without gigabytes; null (the default) asks the system.
extern uint64_t (*QORAvailablePhysicalMemoryHook)();
