// The physical memory the system can give; see QORPhysicalMemory.h.
#include "QORPhysicalMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

uint64_t (*QORAvailablePhysicalMemoryHook)() = nullptr;

namespace {

// The number that follows key in a text file of "key value" lines, or -1.
int64_t ReadKeyedNumber(const char* path, const char* key)
{
    FILE* file = std::fopen(path, "r");
    if (!file) return -1;
    int64_t value = -1;
    char line[256];
    const size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, file))
        if (std::strncmp(line, key, keyLength) == 0) {
            value = std::strtoll(line + keyLength, nullptr, 10);
            break;
        }
    std::fclose(file);
    return value;
}

// A control-group file holding one number ("max" reads as none), or -1.
int64_t ReadSingleNumber(const char* path)
{
    FILE* file = std::fopen(path, "r");
    if (!file) return -1;
    char text[64] = {};
    const bool read = std::fgets(text, sizeof text, file) != nullptr;
    std::fclose(file);
    char* end = nullptr;
    const long long value = read ? std::strtoll(text, &end, 10) : -1;
    return read && end != text && value >= 0 ? value : -1;
}

} // namespace

uint64_t QORAvailablePhysicalMemory()
{
    if (QORAvailablePhysicalMemoryHook) return QORAvailablePhysicalMemoryHook();
    uint64_t available = UINT64_MAX;
    const int64_t kilobytes = ReadKeyedNumber("/proc/meminfo", "MemAvailable:");
    if (kilobytes >= 0) {
        available = uint64_t(kilobytes) * 1024;
    } else {
        const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
        if (pages > 0 && pageSize > 0) available = uint64_t(pages) * uint64_t(pageSize);
    }
    // A container's limit stops the process long before the machine's
    // memory runs out. Its count includes the file cache, which the kernel
    // gives back before it refuses memory (after a build it can fill the
    // whole limit), so that part counts as available.
    const int64_t limit = ReadSingleNumber("/sys/fs/cgroup/memory.max");
    int64_t used = ReadSingleNumber("/sys/fs/cgroup/memory.current");
    const int64_t cache = ReadKeyedNumber("/sys/fs/cgroup/memory.stat", "file ");
    if (used >= 0 && cache > 0) used = std::max<int64_t>(used - cache, 0);
    if (limit >= 0 && used >= 0) available = std::min(available, uint64_t(std::max<int64_t>(limit - used, 0)));
    return available;
}
