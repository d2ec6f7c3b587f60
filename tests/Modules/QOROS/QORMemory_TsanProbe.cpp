// Built only in the ThreadSanitizer build: a race between two threads that
// both allocate must still be reported. The allocator's one lock would
// otherwise order the second thread's reads after the first thread's
// writes whenever the second allocates later, and the sanitizer would miss
// races of the program at random. CTest passes this program when its output
// holds the sanitizer's race report.
#include "QORMemory.h"

#include <chrono>
#include <thread>

namespace {

int Shared = 0;

void AllocateAndFree() { QORfree(QORalloc(64)); }

} // namespace

int main()
{
    std::thread writer([] {
        Shared = 1;
        AllocateAndFree();
    });
    std::thread reader([] {
        // Later by the clock only: no lock or flag of the program orders it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        AllocateAndFree();
        volatile int seen = Shared;
        (void)seen;
    });
    writer.join();
    reader.join();
    return 0;
}
